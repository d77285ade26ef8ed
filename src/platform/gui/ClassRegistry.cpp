/*
 * Keeps a process-wide list of control creators behind one mutex. Registration appends an entry
 * holding both the name as given and its lower-case key; lookups compare keys in a linear scan,
 * and creation copies the creator out before running it.
 */
#include "platform/gui/ClassRegistry.h"

#include <QWidget>

#include <mutex>
#include <vector>

namespace {

struct TEintrag {
  QString Name;
  QString Schluessel;
  TKivKlassenErzeuger Erzeuger;
};

// Lower-cases A-Z only: the comparison must not depend on the user's locale (Turkish i).
QString AsciiKey(const QString &AName)
{
  QString r = AName;
  for (QChar &c : r)
    if (c >= u'A' && c <= u'Z')
      c = QChar(c.unicode() + 32);
  return r;
}

struct TRegistry {
  std::mutex Lock;
  std::vector<TEintrag> Eintraege;

  // The caller must hold Lock for as long as it uses the result: a later push_back may move the
  // entries and leave the pointer dangling.
  const TEintrag *Find(const QString &AKey) const
  {
    for (const TEintrag &e : Eintraege)
      if (e.Schluessel == AKey)
        return &e;
    return nullptr;
  }
};

TRegistry &Registry()
{
  static TRegistry r;
  return r;
}

} // namespace

bool RegisterControlClass(const QString &AName, TKivKlassenErzeuger ACreator)
{
  if (AName.trimmed().isEmpty() || !ACreator)
    return false;
  TRegistry &r = Registry();
  const QString key = AsciiKey(AName);
  // Test and append share one lock, so of two threads registering the same new name exactly one
  // gets true.
  std::lock_guard<std::mutex> guard(r.Lock);
  if (r.Find(key))
    return false;
  r.Eintraege.push_back({AName, key, std::move(ACreator)});
  return true;
}

bool IsControlClassRegistered(const QString &AName)
{
  TRegistry &r = Registry();
  std::lock_guard<std::mutex> guard(r.Lock);
  return r.Find(AsciiKey(AName)) != nullptr;
}

QWidget *CreateControlByClassName(const QString &AName, QWidget *AParent)
{
  TKivKlassenErzeuger creator;
  {
    TRegistry &r = Registry();
    std::lock_guard<std::mutex> guard(r.Lock);
    if (const TEintrag *e = r.Find(AsciiKey(AName)))
      creator = e->Erzeuger;
  }
  // Called outside the lock: a constructor may register or create further classes.
  return creator ? creator(AParent) : nullptr;
}

QStringList RegisteredControlClasses()
{
  TRegistry &r = Registry();
  std::lock_guard<std::mutex> guard(r.Lock);
  QStringList names;
  for (const TEintrag &e : r.Eintraege)
    names << e.Name;
  return names;
}
