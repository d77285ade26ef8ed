// The manager's layout text (the model's document plus the owner form's bounds), layout files,
// named profiles in files or in a host's store, and the automatic profile.
#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>
#include <cmath>

#include "dock/docking/kivDockManager.Manager.h"
#include "dock/docking/kivDockManager.Panel.h"
#include "dock/docking/kivDockManager.Platform.h"
#include "dock/docking/kivDockManager.Windows.h"
#include "platform/gui/Clock.h"

namespace kivDockManager {

namespace {

// A stored size never exceeds what the largest display can show, so that a hostile or stale
// text cannot make a giant window.
QSizeF LargestWorkArea()
{
  // A default QSizeF is -1 by -1, with a product of 1, so a real work area such as 1920 by 1040
  // replaces it. With no displays the result stays -1 by -1, which CapToLargestDisplay takes to
  // mean no limit.
  QSizeF best;
  for (const QRectF &area : DockPlatformClass()->DisplayWorkAreas())
    if (area.width() * area.height() > best.width() * best.height())
      best = area.size();
  return best;
}

// Limits the size only and keeps the top left corner; moving a rectangle back into view is left to
// ClampToDisplays. With a largest display of 1920 by 1040, a size of 5000 by 900 becomes 1920 by
// 900.
QRectF CapToLargestDisplay(const QRectF &ARect)
{
  const QSizeF max = LargestWorkArea();
  if (!(max.width() > 0) || !(max.height() > 0))
    return ARect;
  return QRectF(ARect.topLeft(), QSizeF(std::min(ARect.width(), max.width()), std::min(ARect.height(), max.height())));
}

// Leaves AValue untouched when it returns false, so a caller may use the value only after true. A
// number written as 10.0 is a float in JSON and is refused.
bool IntegerMember(const TJson &AObj, const char *AKey, double &AValue)
{
  const auto it = AObj.find(AKey);
  if (it == AObj.end() || !it->is_number_integer())
    return false;
  // Values above the signed 64-bit range are stored as unsigned; reading those as int64_t would
  // turn them negative.
  AValue = it->is_number_unsigned() ? double(it->get<uint64_t>()) : double(it->get<int64_t>());
  return true;
}

int NearestInt(double AValue)
{
  // The clamp comes before the cast, because converting a double outside the range of int is
  // undefined behaviour; one billion still fits into 32 bits.
  return int(std::clamp(std::nearbyint(AValue), -1.0e9, 1.0e9));
}

// Refuses control characters and those reserved in Windows file names. As both slashes are among
// them, a profile name cannot lead into another folder.
bool FileNameCharAllowed(QChar AChar)
{
  if (AChar.unicode() < 32)
    return false;
  return !QStringLiteral("<>:\"/\\|?*").contains(AChar);
}

} // namespace

QString TkivDockManager::SaveLayoutToString()
{
  // Must come before SaveToJSON, since the document holds just what the model contains at that
  // moment.
  StoreFloatingBounds();
  TJson obj = FLayout->SaveToJSON();
  if (QWidget *form = OwnerForm()) {
    const bool maximized = form->isMaximized();
    // A maximised form keeps its normal bounds, so that un-maximising after a load works.
    const QRect r = maximized && form->normalGeometry().isValid() ? form->normalGeometry() : form->geometry();
    TJson win = TJson::object();
    win["x"] = r.x();
    win["y"] = r.y();
    win["width"] = r.width();
    win["height"] = r.height();
    win["maximized"] = maximized;
    obj["mainWindow"] = std::move(win);
  }
  // Non-ASCII characters are written as escapes, and invalid UTF-8 is replaced instead of making
  // dump throw.
  return Utf8ToQString(obj.dump(2, ' ', true, TJson::error_handler_t::replace));
}

// Holds a trial model against the panels' rules and throws at the first breach: a panel that may
// not float must not sit in a floating site, and one that may not be closed must be present.
// LoadLayoutFromString calls it before the live model changes.
void TkivDockManager::ValidateFixedPanels(TkivDockLayout *ATrial)
{
  if (!ATrial)
    throw EkivDockLayoutError(QStringLiteral("Kein Layoutmodell zum Prüfen vorhanden."));
  for (const auto &panel : FPanels) {
    TkivDockTabNode *node = ATrial->FindTabNode(panel->Id());
    TkivDockSite *site = node ? ATrial->SiteOf(node) : nullptr;
    if (node && site && site->Floating() && !panel->CanFloat())
      throw EkivDockLayoutError(
          QStringLiteral("Das feste Panel \"%1\" darf nicht schwebend wiederhergestellt werden.").arg(panel->Id()));
    // An auto-hidden panel is present: its arrangement could otherwise never be loaded again.
    if (!node && !ATrial->IsAutoHidden(panel->Id()) && !panel->CanClose())
      throw EkivDockLayoutError(
          QStringLiteral("Das feste Panel \"%1\" fehlt im gespeicherten Layout.").arg(panel->Id()));
  }
}

void TkivDockManager::LoadLayoutFromString(const QString &AText)
{
  // The cheap character count comes first, so a huge text is refused without building its UTF-8
  // copy. The second test is needed because one character can take several bytes: "ü" counts once
  // but takes two.
  if (qint64(AText.size()) > MaxLayoutBytes || qint64(AText.toUtf8().size()) > MaxLayoutBytes)
    throw EkivDockLayoutError(QStringLiteral("Layoutdaten sind zu groß."));
  std::optional<TJson> doc;
  try {
    doc = JsonTryParse(AText); // nesting bounded by the platform reader
  } catch (const std::exception &) {
    // A parser exception ends up as an empty document, so broken text and a JSON value that is no
    // object give the same error.
    doc.reset();
  }
  if (!doc || !doc->is_object())
    throw EkivDockLayoutError(QStringLiteral("Layoutdaten sind kein gültiges JSON-Objekt."));
  QStringList known;
  for (const auto &panel : FPanels)
    known.append(panel->Id());
  {
    // Rehearsal on a throwaway model: if loading, retaining or validating throws, the flyout, the
    // live model and the windows are still as they were. The same two load steps then run on
    // FLayout.
    TkivDockLayout trial;
    trial.LoadFromJSON(&*doc);
    trial.RetainPanels(known);
    ValidateFixedPanels(&trial);
  }
  HideFlyout();
  FLayout->LoadFromJSON(&*doc);
  FLayout->RetainPanels(known);
  for (int i = 0; i < FLayout->FloatingCount(); ++i) {
    TkivDockSite *site = FLayout->FloatingSites(i);
    // Inner windows are skipped, as their bounds are fitted to the main host further down. Capping
    // comes before clamping because ClampToDisplays returns a rectangle of any size unchanged once
    // its caption strip touches a display.
    if (!site->Inner())
      site->SetBounds(DockPlatformClass()->ClampToDisplays(CapToLargestDisplay(site->Bounds())));
  }

  QWidget *form = OwnerForm();
  const auto win = doc->find("mainWindow");
  if (FRestoreMainWindow && form && win != doc->end() && win->is_object()) {
    double x, y, w, h;
    // All four values must be integers; if one is missing, the form keeps its place and its window
    // state, and the maximized flag is ignored too.
    if (IntegerMember(*win, "x", x) && IntegerMember(*win, "y", y) && IntegerMember(*win, "width", w) &&
        IntegerMember(*win, "height", h)) {
      const auto max = win->find("maximized");
      const bool maximized = max != win->end() && max->is_boolean() && max->get<bool>();
      // The form goes back to the normal state first, so that the geometry set below becomes its
      // normal bounds; maximising comes last, on top of them.
      form->setWindowState(form->windowState() & ~(Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen));
      // A stored width of 0 or less ends up as 200. The cap to the largest display follows, so on
      // a smaller display that limit wins over these minimums.
      w = std::max(w, 200.0);
      h = std::max(h, 150.0);
      const QRectF r = DockPlatformClass()->ClampToDisplays(CapToLargestDisplay(QRectF(x, y, w, h)));
      form->setGeometry(NearestInt(r.left()), NearestInt(r.top()), NearestInt(r.width()), NearestInt(r.height()));
      if (maximized)
        form->setWindowState(form->windowState() | Qt::WindowMaximized);
    }
  }
  FLastActivePanel = QString(QChar(0)); // no panel has this id: the next notice always fires
  Synchronize();
  // Windows that were already open show the loaded bounds, not the ones they had.
  for (const auto &view : FFloatViews) {
    TkivDockSite *site = FLayout->FindSite(view->FSiteId);
    if (!site)
      continue;
    if (view->FWindow)
      view->FWindow->SetScreenBounds(site->Bounds());
    else if (view->FInner)
      view->FInner->setGeometry(
          TkivDockInnerWindow::ClampRect(site->Bounds(), MainHostRect(), view->FInner->CaptionHeight()).toRect());
  }
  DoLayoutChanged();
}

void TkivDockManager::SaveLayout(const QString &AFileName)
{
  const QFileInfo info(AFileName);
  const QString folder = info.path();
  // A bare file name has the path ".", which exists, so nothing is created for it; otherwise
  // mkpath makes the missing parent folders as well.
  if (!folder.isEmpty() && !QDir(folder).exists() && !QDir().mkpath(folder))
    throw EInOutError(QStringLiteral("Der Ordner \"%1\" kann nicht angelegt werden.").arg(folder));
  const QByteArray bytes = SaveLayoutToString().toUtf8(); // no byte order mark
  // Written to a temporary file and renamed: a failed save leaves the old profile whole.
  QSaveFile file(AFileName);
  // A short write counts as a failure: commit is then not reached, and the temporary file goes
  // away with the QSaveFile object.
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
    throw EInOutError(
        QStringLiteral("Die Datei \"%1\" kann nicht geschrieben werden: %2").arg(AFileName, file.errorString()));
}

void TkivDockManager::LoadLayout(const QString &AFileName)
{
  QFile file(AFileName);
  if (!file.open(QIODevice::ReadOnly))
    throw EInOutError(
        QStringLiteral("Die Datei \"%1\" kann nicht gelesen werden: %2").arg(AFileName, file.errorString()));
  if (file.size() > MaxLayoutBytes)
    throw EkivDockLayoutError(QStringLiteral("Layoutdaten sind zu groß."));
  // Asks for one byte more than allowed, so a file that grew after the size test, or one that
  // reports no true size, is still caught.
  QByteArray bytes = file.read(MaxLayoutBytes + 1);
  if (bytes.size() > MaxLayoutBytes)
    throw EkivDockLayoutError(QStringLiteral("Layoutdaten sind zu groß."));
  // SaveLayout writes no byte order mark, but a text editor may have added one; it is not part of
  // the JSON and is cut off.
  if (bytes.size() > 2 && bytes.startsWith("\xEF\xBB\xBF"))
    bytes.remove(0, 3);
  LoadLayoutFromString(QString::fromUtf8(bytes));
}

QString TkivDockManager::ProfileDirectoryPath() const
{
  if (!FProfileDirectory.isEmpty())
    return FProfileDirectory;
  // completeBaseName cuts just the last suffix, so "my.tool.exe" gives "my.tool". An explicitly
  // set profile folder has already won above.
  QString program = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
  if (program.isEmpty())
    program = QCoreApplication::applicationName();
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
         QStringLiteral("/Orvandt Software GmbH/") + program + QStringLiteral("/Layouts");
}

// Turns "Work" into Work.json in the profile folder and throws for a blank name or one such as
// "a/b". Blanks around a name are kept, so " Work" is a different profile.
QString TkivDockManager::ProfileFileName(const QString &AName) const
{
  bool valid = !AName.trimmed().isEmpty();
  for (QChar c : AName)
    valid = valid && FileNameCharAllowed(c);
  if (!valid)
    throw EkivDockError(QStringLiteral("Ungültiger Profilname \"%1\".").arg(AName));
  return QDir(ProfileDirectoryPath()).filePath(AName + QStringLiteral(".json"));
}

void TkivDockManager::SaveProfile(const QString &AName)
{
  // A host's store takes precedence over files. The file name rules do not apply to it: a name
  // such as "a/b" is handed on as it is, and just blank names are refused.
  if (LayoutStore) {
    if (AName.trimmed().isEmpty())
      throw EkivDockError(QStringLiteral("Layoutname fehlt."));
    LayoutStore->WriteLayout(AName, SaveLayoutToString());
    return;
  }
  SaveLayout(ProfileFileName(AName));
}

void TkivDockManager::LoadProfile(const QString &AName)
{
  if (LayoutStore) {
    QString text;
    if (!LayoutStore->ReadLayout(AName, text) || text.trimmed().isEmpty())
      throw EkivDockError(QStringLiteral("Layout \"%1\" ist nicht gespeichert.").arg(AName));
    // While this is set, ScheduleAutoSave returns at once, so changes reported during the load do
    // not arm the timer. It is cleared on both ways out, as a flag left set would keep automatic
    // saving off.
    FLoadingLayout = true;
    try {
      LoadLayoutFromString(text);
    } catch (...) {
      FLoadingLayout = false;
      throw;
    }
    FLoadingLayout = false;
    return;
  }
  LoadLayout(ProfileFileName(AName));
}

// In a store, blank text counts as not stored, matching LoadProfile. Without a store, an invalid
// name throws instead of giving false.
bool TkivDockManager::ProfileExists(const QString &AName)
{
  if (LayoutStore) {
    QString text;
    return LayoutStore->ReadLayout(AName, text) && !text.trimmed().isEmpty();
  }
  return QFileInfo::exists(ProfileFileName(AName));
}

void TkivDockManager::DeleteProfile(const QString &AName)
{
  if (LayoutStore) {
    LayoutStore->DeleteLayout(AName);
    return;
  }
  const QString file = ProfileFileName(AName);
  // Deleting a profile that does not exist is no error; a file that exists but cannot be removed
  // is.
  if (QFileInfo::exists(file) && !QFile::remove(file))
    throw EInOutError(QStringLiteral("Die Datei \"%1\" kann nicht gelöscht werden.").arg(file));
}

QStringList TkivDockManager::ProfileNames()
{
  if (LayoutStore)
    return LayoutStore->LayoutNames();
  const QDir dir(ProfileDirectoryPath());
  if (!dir.exists())
    return {};
  QStringList names;
  // Names beginning with a dot are hidden files on Unix, so hidden entries are asked for too.
  // Cutting five characters removes ".json".
  for (const QString &entry :
       dir.entryList({QStringLiteral("*.json")}, QDir::Files | QDir::Hidden | QDir::System, QDir::NoSort))
    names.append(entry.left(entry.size() - 5));
  std::sort(names.begin(), names.end()); // ordinal: upper case before lower case
  return names;
}

// False stands for no name set, no such profile, or a load that failed with a standard exception;
// the caller cannot tell them apart.
bool TkivDockManager::LoadAutoLayout()
{
  if (FAutoSaveName.isEmpty())
    return false;
  try {
    if (!ProfileExists(FAutoSaveName))
      return false;
    LoadProfile(FAutoSaveName);
    return true;
  } catch (const std::exception &) {
    return false;
  }
}

void TkivDockManager::SaveAutoLayout()
{
  if (FAutoSaveName.isEmpty() || FDestroying)
    return;
  try {
    SaveProfile(FAutoSaveName);
  } catch (const std::exception &) {
    // The automatic profile is a convenience: a failed save must not disturb the user.
  }
}

void TkivDockManager::ScheduleAutoSave()
{
  if (FAutoSaveName.isEmpty() || FLoadingLayout || !FAutoSaveTimer || FDestroying)
    return;
  // Stopping first restarts the wait, so a run of quick changes ends in one save after the last of
  // them.
  FAutoSaveTimer->Stop();
  FAutoSaveTimer->Start();
}

void TkivDockManager::AutoSaveTimerTick()
{
  // Stopping here makes each scheduling lead to one save, not to a repeated one.
  if (FAutoSaveTimer)
    FAutoSaveTimer->Stop();
  SaveAutoLayout();
}

bool TkivDockManager::AutoSavePending() const
{
  return FAutoSaveTimer && FAutoSaveTimer->IsActive();
}

} // namespace kivDockManager
