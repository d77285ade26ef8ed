#include "controls/uERPTextDialog.h"

#include <QKeySequence>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QTextDocument>

#include <algorithm>
#include <cmath>

#include "controls/kivERP.Basis.h"
#include "controls/uERPDialog.h"
#include "core/uERPSprache.h"
#include "platform/fonts/FontAliases.h"
#include "platform/gui/EdgeAlign.h"

TERPTextDialog::TERPTextDialog(const QString &ATitel, const QString &AHtml)
{
  setWindowTitle(ERPTextFmt(QStringLiteral("Text bearbeiten: %s"), {ATitel}));
  const QRectF bereich = DialogArbeitsbereich(this);
  const qreal breite = bereich.width() > 0 ? std::min<qreal>(1100, bereich.width() - 120) : 1100;
  const qreal hoehe = bereich.height() > 0 ? std::min<qreal>(760, bereich.height() - 120) : 760;
  resize(int(std::lround(std::max<qreal>(breite, 400))), int(std::lround(std::max<qreal>(hoehe, 300))));
  DialogFormVorbereiten(this);

  QWidget *leiste = DialogKnopfleiste(this);
  // First added sits rightmost: "Abbrechen" at the edge, "Übernehmen" to its left.
  FKnopfAbbrechen = DialogKnopf(leiste, QStringLiteral("Abbrechen"), mrCancel, 110, false);
  FKnopfAbbrechen->SetCancel(true);
  FKnopfUebernehmen = DialogKnopf(leiste, QStringLiteral("Übernehmen"), mrNone, 130, false, [this](QObject *) { Uebernehmen(); });
  FKnopfUebernehmen->setDefault(false);

  auto *rahmen = new QWidget(this);
  SetPadding(rahmen, QMarginsF(16, 8, 16, 16));
  SetAlign(rahmen, TAlignLayout::Client);
  FEditor = new QPlainTextEdit(rahmen);
  FEditor->setObjectName(QStringLiteral("TextDialogEditor"));
  // Plain text on purpose: markup is edited as written and never interpreted. The editor works
  // with line feeds; a text stored with CR LF gets them back.
  FCrLf = AHtml.contains(QLatin1String("\r\n"));
  QString text = AHtml;
  text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  FEditor->setPlainText(text);
  FEditor->setFont(AliasedFont(DefaultUiFontFamily(), 14));
  FEditor->setTabChangesFocus(false);
  SetAlign(FEditor, TAlignLayout::Client);
  FStart = Html();

  auto *speichern = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_S), this);
  connect(speichern, &QShortcut::activated, this, [this] { Uebernehmen(); });
  FEditor->setFocus();
}

std::unique_ptr<TERPTextDialog> TERPTextDialog::ErzeugeFuer(const QString &ATitel, const QString &AHtml)
{
  return std::make_unique<TERPTextDialog>(ATitel, AHtml);
}

QString TERPTextDialog::Html() const
{
  // The raw text keeps no-break spaces (the plain-text form would turn them into blanks); only
  // the document's paragraph and line separators become line feeds again.
  QString t = FEditor->document()->toRawText();
  t.replace(QChar(0x2029), QLatin1Char('\n'));
  t.replace(QChar(0x2028), QLatin1Char('\n'));
  if (FCrLf)
    t.replace(QLatin1String("\n"), QLatin1String("\r\n"));
  return t;
}

void TERPTextDialog::Uebernehmen()
{
  FUebernommen = true;
  done(mrOk);
}

bool ERPTextBearbeiten(const QString &ATitel, QString &AHtml)
{
  std::unique_ptr<TERPTextDialog> d = TERPTextDialog::ErzeugeFuer(ATitel, AHtml);
  d->exec();
  if (!d->Uebernommen())
    return false;
  const QString neu = d->Html();
  if (!d->Geaendert() || neu == AHtml)
    return false;
  AHtml = neu;
  return true;
}
