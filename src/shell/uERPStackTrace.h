#pragma once
// The error log: every C++ exception thrown in the process carries the stack of the code that
// threw it, and an exception that reaches the application's event loop is written with that
// stack to fehler.log in the program's temporary folder.
#include <QApplication>
#include <QString>

#include <cstdint>
#include <exception>
#include <functional>
#include <vector>

// Return addresses of the code that threw the exception at AObjekt (the thrown object), or of
// the last exception thrown on this thread when that object is not known; at most 48.
std::vector<uintptr_t> StackZuAusnahme(const void *AObjekt);
// Captures the calling thread's return addresses, skipping ASkip innermost frames; at most 48.
std::vector<uintptr_t> StackErfassen(int ASkip = 0);
// One entry per address, each followed by a blank: inside the program image the offset from its
// load address as lower-case hex with at least 6 digits, else "(XXXXXXXX)" in upper-case hex.
QString StackText(const std::vector<uintptr_t> &AStack);
// Load address of the program image.
uintptr_t ProgrammLadeadresse();

QString FehlerLogPfad();
// Appends the two lines for the exception (time, class, message, context; then the stack);
// nothing for a null exception; every write error is swallowed.
void FehlerProtokollieren(const std::exception *E, const QString &AKontext);

// Tag of the active document (empty: none); the document area fills it.
extern std::function<QString()> ERPAktiverDokumentTag;

// The application's exception event: logs, then records (self-test), handles a lost session or
// shows the exception.
void ERPAnwendungsFehler(QObject *ASender, const std::exception &E);

// The application object of the program: exceptions that leave an event handler go to
// ERPAnwendungsFehler instead of ending the program.
class TERPAnwendung : public QApplication {
public:
  TERPAnwendung(int &argc, char **argv) : QApplication(argc, argv) {}
  bool notify(QObject *AEmpfaenger, QEvent *AEreignis) override;
};
