#pragma once
// "Was kann das Maskenskript?": a non-modal window listing the script catalogue (objects,
// methods, properties, globals, events, language elements and examples) with a search box; it
// shows the chosen entry and can hand its example to the code editor that opened it. One window
// per process at most.
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

#include "mask/uERPMaskenSkript.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

using TERPSkriptEinfuegen = std::function<void(const QString &AText)>;

// The entry's display name: the translated name for an example, else the name itself.
QString SkriptEintragName(const TERPSkriptEintrag &AEintrag);

class TfrmSkriptHilfe : public QWidget {
public:
  TfrmSkriptHilfe();
  void Vorbelegen(const QString &ASuche);
  void Filtern(const QString &ASuche);
  void EintragZeigen();
  void EinfuegenClick();
  void SetEinfuegen(TERPSkriptEinfuegen AEinfuegen);

  QLineEdit *Suche() const { return FSuche; }
  QListWidget *Liste() const { return FListe; }
  QLabel *Signatur() const { return FSignatur; }
  QLabel *Beschreibung() const { return FBeschreibung; }
  QPlainTextEdit *Beispiel() const { return FBeispiel; }
  QPushButton *BtnEinfuegen() const { return FBtnEinfuegen; }
  const QList<TERPSkriptEintrag> &Eintraege() const { return FEintraege; }

protected:
  void keyPressEvent(QKeyEvent *AEvent) override;

private:
  QLineEdit *FSuche = nullptr;
  QListWidget *FListe = nullptr;
  QLabel *FSignatur = nullptr;
  QLabel *FBeschreibung = nullptr;
  QPlainTextEdit *FBeispiel = nullptr;
  QPushButton *FBtnEinfuegen = nullptr;
  QList<TERPSkriptEintrag> FEintraege;
  TERPSkriptEinfuegen FEinfuegen;
};

// Opens (or reuses) the help, sets the callback (none: no insert button) and prefills the search.
void SkriptHilfeZeigen(const QString &ASuche, TERPSkriptEinfuegen AEinfuegen);
// The open help window; null when none is open.
TfrmSkriptHilfe *SkriptHilfeInstanz();
