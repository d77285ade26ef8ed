// One JVM with Saxon-HE for all the rule-set runs of a test program. Starting Java and compiling
// a large Schematron stylesheet costs seconds of processor each time; here both happen once per
// program, and every later run of the same stylesheet (by path) reuses the compiled form.
//
// Requests on stdin, one per line, fields separated by tabs:
//   <id> <stylesheet> <source> <output>
// <source> is a file or a folder; a folder's files are each transformed into the file of the same
// name in the <output> folder, as `net.sf.saxon.Transform -s:<dir> -o:<dir>` does. A file that
// fails gets no output file (a partial report would read as a clean one) and the run goes on.
// Answers on stdout, one line per request, in the order the runs finish:
//   <id> <failed files, or -1 when the stylesheet did not compile> <messages>
// with backslash, tab, newline and carriage return in the messages written as \\ \t \n \r.
// Runs go on a small pool of threads; the compiled stylesheets are shared, which Saxon allows.
import java.io.BufferedReader;
import java.io.File;
import java.io.InputStreamReader;
import java.io.OutputStreamWriter;
import java.io.PrintWriter;
import java.io.StringWriter;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.StandardCopyOption;
import java.util.Arrays;
import java.util.concurrent.ConcurrentHashMap;
import java.util.concurrent.ExecutionException;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.FutureTask;

import javax.xml.transform.ErrorListener;
import javax.xml.transform.TransformerException;
import javax.xml.transform.stream.StreamSource;

import net.sf.saxon.s9api.Processor;
import net.sf.saxon.s9api.SaxonApiException;
import net.sf.saxon.s9api.Serializer;
import net.sf.saxon.s9api.XsltCompiler;
import net.sf.saxon.s9api.XsltExecutable;
import net.sf.saxon.s9api.XsltTransformer;

public final class KivSaxonDriver {
  private static final Processor SAXON = new Processor(false);
  private static final ConcurrentHashMap<String, FutureTask<XsltExecutable>> COMPILED = new ConcurrentHashMap<>();
  private static PrintWriter out;

  public static void main(String[] args) throws Exception {
    int threads = args.length > 0 ? Integer.parseInt(args[0]) : 3;
    out = new PrintWriter(new OutputStreamWriter(System.out, StandardCharsets.UTF_8), false);
    ExecutorService pool = Executors.newFixedThreadPool(Math.max(1, threads), r -> {
      Thread t = new Thread(r);
      t.setDaemon(true);
      return t;
    });
    BufferedReader in = new BufferedReader(new InputStreamReader(System.in, StandardCharsets.UTF_8));
    for (String line; (line = in.readLine()) != null;) {
      if (line.isEmpty()) continue;
      final String[] f = line.split("\t", -1);
      if (f.length != 4) {
        answer(f[0], -1, "expected 4 tab-separated fields, got " + f.length);
        continue;
      }
      pool.execute(() -> run(f[0], f[1], f[2], f[3]));
    }
    // The end of stdin ends the driver once the runs asked for are answered.
    pool.shutdown();
    pool.awaitTermination(1, java.util.concurrent.TimeUnit.HOURS);
    System.exit(0);
  }

  private static synchronized void answer(String id, int failed, String messages) {
    out.print(id + "\t" + failed + "\t" + escape(messages) + "\n");
    out.flush();
  }

  private static String escape(String s) {
    return s.replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n").replace("\r", "\\r");
  }

  // Compiled once per path; a second run that asks meanwhile waits for the first compile.
  private static XsltExecutable compile(String path, StringBuilder log) throws Exception {
    String key = new File(path).getCanonicalPath();
    FutureTask<XsltExecutable> task = new FutureTask<>(() -> {
      XsltCompiler c = SAXON.newXsltCompiler();
      StringBuilder errors = new StringBuilder();
      c.setErrorListener(new Collector(errors));
      try {
        return c.compile(new StreamSource(new File(key)));
      } catch (SaxonApiException e) {
        throw new Exception(errors + e.getMessage(), e);
      }
    });
    FutureTask<XsltExecutable> known = COMPILED.putIfAbsent(key, task);
    if (known == null) {
      known = task;
      task.run();
    }
    try {
      return known.get();
    } catch (ExecutionException e) {
      log.append(e.getCause().getMessage()).append('\n');
      return null;
    }
  }

  private static void run(String id, String xsl, String source, String output) {
    StringBuilder log = new StringBuilder();
    try {
      XsltExecutable exe = compile(xsl, log);
      if (exe == null) {
        answer(id, -1, log.toString());
        return;
      }
      File src = new File(source);
      int failed = 0;
      if (src.isDirectory()) {
        File outDir = new File(output);
        outDir.mkdirs();
        String[] names = src.list();
        Arrays.sort(names);
        for (String name : names) {
          File file = new File(src, name);
          if (file.isDirectory()) continue;
          if (!transform(exe, file, new File(outDir, name), log)) ++failed;
        }
      } else {
        File target = new File(output);
        if (target.getParentFile() != null) target.getParentFile().mkdirs();
        if (!transform(exe, src, target, log)) ++failed;
      }
      answer(id, failed, log.toString());
    } catch (Throwable e) {
      StringWriter w = new StringWriter();
      e.printStackTrace(new PrintWriter(w));
      answer(id, -1, log + w.toString());
    }
  }

  // The report goes to a file beside the target and takes its name once the run succeeded.
  private static boolean transform(XsltExecutable exe, File source, File target, StringBuilder log) {
    File part = new File(target.getPath() + ".part");
    try {
      XsltTransformer t = exe.load();
      t.setErrorListener(new Collector(log));
      t.setMessageListener((content, terminate, locator) ->
          log.append(source.getName()).append(": message: ").append(content.getStringValue()).append('\n'));
      t.setSource(new StreamSource(source));
      Serializer s = SAXON.newSerializer(part);
      t.setDestination(s);
      try {
        t.transform();
      } finally {
        s.close();
      }
      Files.move(part.toPath(), target.toPath(), StandardCopyOption.REPLACE_EXISTING);
      return true;
    } catch (Exception e) {
      part.delete();
      log.append(source.getPath()).append(": ").append(e.getMessage()).append('\n');
      return false;
    }
  }

  private static final class Collector implements ErrorListener {
    private final StringBuilder sink;
    Collector(StringBuilder sink) { this.sink = sink; }
    private void add(String kind, TransformerException e) {
      sink.append(kind).append(": ").append(e.getMessageAndLocation()).append('\n');
    }
    @Override public void warning(TransformerException e) {}
    @Override public void error(TransformerException e) { add("Error", e); }
    @Override public void fatalError(TransformerException e) { add("Fatal", e); }
  }
}
