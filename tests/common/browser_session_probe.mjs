// Stands in for a browser script in the tests of the session helper (tests/common/
// kivBrowserPeer.h): the same line protocol without a browser. A request "say: x" is answered
// "x", "end" ends the process without an answer, after "hang" nothing is read or answered any
// more; "{}" ends a case.
// A first line "pid" is answered with the process id, so a test can tell a new session from the
// old one.
import { createInterface } from 'node:readline';

for await (const line of createInterface({ input: process.stdin, crlfDelay: Infinity })) {
  const text = line.trim();
  if (text === '') continue;
  if (text === '{}') process.stdout.write('{}\n');
  else if (text === 'pid') process.stdout.write(`${process.pid}\n`);
  else if (text === 'end') process.exit(3);
  else if (text === 'hang') await new Promise(() => setInterval(() => {}, 1000));
  else if (text.startsWith('say: ')) process.stdout.write(text.slice(5) + '\n');
  else process.stdout.write(`!error unknown request ${text}\n`);
}
