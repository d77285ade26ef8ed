// JSON format "kivDockManager.Layout", version 3 (reads 1 to 3), of the layout model.
#include "dock/docking/kivDockManager.Layout.h"

#include <nlohmann/json.hpp>

#include <QSet>

#include <cmath>
#include <limits>

namespace kivDockManager {

namespace {

// Written on each save. On load a different text is refused, but a document without a "format"
// text is accepted.
constexpr const char *kFormat = "kivDockManager.Layout";
// The order matters on load: a panel listed under two edges stays on the one that comes first
// here, so left wins over right.
constexpr TkivDockPosition kLayoutJsonEdges[] = {TkivDockPosition::dkLeft, TkivDockPosition::dkTop,
                                       TkivDockPosition::dkRight, TkivDockPosition::dkBottom};

// Six decimals, halves to even; whole values are written as integers.
TJson RoundedJSONNumber(double AValue)
{
  // JSON has no notation for NaN or infinity, so they are stored as 0.
  if (!std::isfinite(AValue))
    return TJson(0);
  // 0.33333333 becomes 0.333333, and 2.0000001 becomes 2 and is then written as an integer. From
  // 1e15 on, neighbouring doubles lie at least 0.125 apart, so rounding to six decimals would gain
  // nothing.
  double v = AValue;
  if (std::fabs(v) < 1e15)
    v = std::nearbyint(v * 1e6) / 1e6;
  // 9e15 lies just below 2^53, so whole doubles under it convert to int64_t without loss; larger
  // ones stay floating point instead of risking an overflowing cast.
  if (v == std::trunc(v) && std::fabs(v) < 9e15)
    return TJson(int64_t(v));
  return TJson(v);
}

std::string Utf8(const QString &AText)
{
  return QStringToUtf8(AText);
}

// Members are read as their kind only: a value of another kind counts as missing.
const TJson *Member(const TJson &AObj, const char *AKey)
{
  if (!AObj.is_object())
    return nullptr;
  // The result points into AObj and lives no longer than it. A member holding JSON null still
  // gives a non-null pointer, so callers test the kind themselves.
  const auto it = AObj.find(AKey);
  return it == AObj.end() ? nullptr : &*it;
}

// Leaves AText alone when it returns false, so a caller can set a default first and ignore the
// result.
bool TextOf(const TJson &AObj, const char *AKey, QString &AText)
{
  const TJson *v = Member(AObj, AKey);
  if (!v || !v->is_string())
    return false;
  AText = Utf8ToQString(v->get_ref<const std::string &>());
  return true;
}

// Like TextOf, it writes AValue only on success. A caller without a default must therefore check
// the result before reading the variable.
bool NumberOf(const TJson &AObj, const char *AKey, double &AValue)
{
  const TJson *v = Member(AObj, AKey);
  if (!v || !v->is_number())
    return false;
  const double d = v->get<double>();
  // Keeps NaN and infinity out of node sizes and site bounds, where they would spread through
  // later arithmetic.
  if (!std::isfinite(d))
    return false;
  AValue = d;
  return true;
}

// Recurses through the children of a split; ANode must not be null.
TJson NodeToJSON(const TkivDockNode *ANode)
{
  TJson obj = TJson::object();
  if (auto *tab = dynamic_cast<const TkivDockTabNode *>(ANode)) {
    obj["type"] = "tabs";
    obj["id"] = Utf8(tab->Id());
    obj["size"] = RoundedJSONNumber(tab->Size());
    // Stored as a panel id and not as an index, so it still fits when the loader leaves out some
    // of the panels.
    obj["active"] = Utf8(tab->ActivePanel());
    TJson panels = TJson::array();
    for (const QString &p : tab->PanelsArray())
      panels.push_back(Utf8(p));
    obj["panels"] = std::move(panels);
    return obj;
  }
  // Whatever is not a tab group is taken for a split without a check, so a further node class
  // would need its own branch above.
  auto *split = static_cast<const TkivDockSplitNode *>(ANode);
  obj["type"] = "split";
  obj["orientation"] = Utf8(DockOrientationName(split->Orientation()));
  obj["size"] = RoundedJSONNumber(split->Size());
  TJson children = TJson::array();
  for (int i = 0; i < split->Count(); ++i)
    children.push_back(NodeToJSON(split->Children(i)));
  obj["children"] = std::move(children);
  return obj;
}

TJson SiteToJSON(const TkivDockSite *ASite)
{
  TJson obj = TJson::object();
  obj["id"] = Utf8(ASite->Id());
  if (ASite->Floating()) {
    const QRectF b = ASite->Bounds();
    obj["bounds"] = TJson::object({{"x", RoundedJSONNumber(b.left())},
                                   {"y", RoundedJSONNumber(b.top())},
                                   {"width", RoundedJSONNumber(b.width())},
                                   {"height", RoundedJSONNumber(b.height())}});
    if (ASite->Inner())
      obj["inner"] = true;
  }
  // An empty site gets an explicit null, which NodeFromJSON turns back into a null root.
  obj["root"] = ASite->Root() ? NodeToJSON(ASite->Root()) : TJson(nullptr);
  return obj;
}

// One instance serves the whole document, so a panel or group id is used once across all sites.
// The first occurrence in reading order wins: main, then floating, then auto-hide. A panel found
// both in main and in a strip stays in main.
struct TTaken {
  QSet<QString> Panels; // case-sensitive
  QSet<QString> Groups; // case-sensitive
};

// Builds a subtree recursively. A value that is not an object yields null and is skipped by the
// parent split, whereas an object with a missing or unknown type raises and ends the whole load.
std::unique_ptr<TkivDockNode> NodeFromJSON(const TJson *AValue, TTaken &ATaken)
{
  if (!AValue || !AValue->is_object())
    return nullptr;
  const TJson &obj = *AValue;
  QString type;
  if (!TextOf(obj, "type", type))
    throw EkivDockLayoutError(QStringLiteral("Layoutknoten ohne \"type\"."));
  double size = 1.0;
  NumberOf(obj, "size", size);
  if (SameDockId(type, QStringLiteral("tabs"))) {
    QString id;
    // A missing, invalid or repeated group id does not cost the group its panels: the id is
    // cleared and a new one is assigned during the commit.
    if (!TextOf(obj, "id", id) || !IsValidDockId(id) || ATaken.Groups.contains(id))
      id.clear();
    auto node = std::make_unique<TkivDockTabNode>(id);
    node->SetSize(size);
    if (const TJson *panels = Member(obj, "panels"); panels && panels->is_array())
      for (const TJson &p : *panels) {
        // Numbers are accepted beside strings: an entry of 17 is converted to text and then
        // checked like any other id.
        if (!p.is_string() && !p.is_number())
          continue;
        const QString pid = JsonValueText(p);
        // The id is recorded as soon as it is accepted, so this also catches a repeat within the
        // same group.
        if (!IsValidDockId(pid) || ATaken.Panels.contains(pid))
          continue;
        ATaken.Panels.insert(pid);
        node->Insert(-1, pid);
      }
    QString active;
    // Has to follow the panel loop, since only a panel already in the group can become active.
    if (TextOf(obj, "active", active))
      node->Activate(active);
    // Empty ids stay out of the set, because several groups may wait for a new id at the same
    // time.
    if (!id.isEmpty())
      ATaken.Groups.insert(id);
    return node;
  }
  if (SameDockId(type, QStringLiteral("split"))) {
    QString text;
    TkivDockOrientation orientation;
    // Unlike a missing size, a missing orientation has no default and ends the load.
    if (!TextOf(obj, "orientation", text) || !TryParseDockOrientation(text, orientation))
      throw EkivDockLayoutError(QStringLiteral("Splitterknoten ohne gültige \"orientation\"."));
    auto split = std::make_unique<TkivDockSplitNode>(orientation);
    split->SetSize(size);
    // A split without usable children is not an error here; it comes back empty and is left to
    // Normalize.
    if (const TJson *children = Member(obj, "children"); children && children->is_array())
      for (const TJson &c : *children)
        if (auto child = NodeFromJSON(&c, ATaken))
          split->Add(std::move(child));
    return split;
  }
  throw EkivDockLayoutError(QStringLiteral("Unbekannter Layoutknoten \"%1\".").arg(type));
}

void CollectAll(const TkivDockSite *ASite, QList<TkivDockTabNode *> &AList)
{
  ASite->CollectTabNodes(AList);
}

} // namespace

// The id counters are not stored, as the loader works them out again from the ids in the document.
TJson TkivDockLayout::SaveToJSON() const
{
  TJson obj = TJson::object();
  obj["format"] = kFormat;
  obj["version"] = CurrentVersion;
  obj["activeGroup"] = Utf8(FActiveGroupId);
  obj["main"] = SiteToJSON(FMain.get());
  TJson floating = TJson::array();
  for (const auto &site : FFloating)
    floating.push_back(SiteToJSON(site.get()));
  obj["floating"] = std::move(floating);
  TJson autoHide = TJson::object();
  // Each of the four edges gets an array, even when nothing is hidden there.
  for (const TkivDockPosition edge : kLayoutJsonEdges) {
    TJson items = TJson::array();
    for (const auto &item : FAutoHide[size_t(edge)])
      items.push_back(TJson::object({{"panel", Utf8(item.PanelId)},
                                     {"size", RoundedJSONNumber(item.Size)},
                                     {"group", Utf8(item.GroupKey)}}));
    autoHide[Utf8(DockPositionName(edge))] = std::move(items);
  }
  obj["autoHide"] = std::move(autoHide);
  return obj;
}

QString TkivDockLayout::SaveToString(bool AIndent) const
{
  const TJson obj = SaveToJSON();
  // Both forms are pure ASCII. In the indented one the replace handler substitutes invalid UTF-8
  // where dump would otherwise throw.
  if (AIndent)
    return Utf8ToQString(obj.dump(2, ' ', true, TJson::error_handler_t::replace));
  return Utf8ToQString(JsonToAscii(obj));
}

// Versions 1 to 3 share one reader, which fills in defaults for absent members, so the object
// passes through as it is. LoadFromJSON checks the range first; the exception serves direct
// callers.
const TJson &TkivDockLayout::Migrate(const TJson &AObj, int64_t AVersion)
{
  if (AVersion >= 1 && AVersion <= CurrentVersion)
    return AObj;
  throw EkivDockLayoutError(QStringLiteral("Keine Migration von Layout-Version %1 vorhanden.").arg(AVersion));
}

void TkivDockLayout::LoadFromString(const QString &AText)
{
  std::optional<TJson> doc;
  // Parser exceptions are folded into the empty result, so callers see a single error type for
  // text that is not a JSON object.
  try {
    doc = JsonTryParse(AText);
  } catch (const std::exception &) {
    doc.reset();
  }
  if (!doc || !doc->is_object())
    throw EkivDockLayoutError(QStringLiteral("Layoutdaten sind kein gültiges JSON-Objekt."));
  LoadFromJSON(&*doc);
}

// Checks format and version, reads all parts into locals, then commits. The explicit exceptions
// all come before the commit, so a rejected document changes nothing. The reading order also
// decides which place keeps a panel that is listed twice.
void TkivDockLayout::LoadFromJSON(const TJson *AObj)
{
  if (!AObj || !AObj->is_object())
    throw EkivDockLayoutError(QStringLiteral("Kein Layout-JSON übergeben."));
  QString format;
  if (TextOf(*AObj, "format", format) && format != QLatin1String(kFormat))
    throw EkivDockLayoutError(QStringLiteral("Unbekanntes Layoutformat \"%1\".").arg(format));
  const TJson *ver = Member(*AObj, "version");
  // Only a JSON integer counts: 3.0 or "3" is refused like a missing version.
  if (!ver || !ver->is_number_integer())
    throw EkivDockLayoutError(QStringLiteral("Layout-JSON ohne \"version\"."));
  // Clamps before the cast to signed. 18446744073709551615 would otherwise turn into -1 and be
  // reported as invalid instead of too new.
  const int64_t version = ver->is_number_unsigned()
                              ? int64_t(std::min<uint64_t>(ver->get<uint64_t>(),
                                                           uint64_t(std::numeric_limits<int64_t>::max())))
                              : ver->get<int64_t>();
  if (version > CurrentVersion)
    throw EkivDockLayoutError(QStringLiteral("Layout-Version %1 ist neuer als die unterstützte Version %2.")
                                  .arg(version)
                                  .arg(CurrentVersion));
  if (version < 1)
    throw EkivDockLayoutError(QStringLiteral("Ungültige Layout-Version %1.").arg(version));
  const TJson &obj = Migrate(*AObj, version);

  // Everything is read into new objects; the layout is only touched once all of it is read.
  TTaken taken;
  std::unique_ptr<TkivDockNode> mainRoot;
  // Without a usable "main" the root stays null, and the load goes on with an empty main site.
  if (const TJson *main = Member(obj, "main"); main && main->is_object())
    mainRoot = NodeFromJSON(Member(*main, "root"), taken);

  std::vector<std::unique_ptr<TkivDockSite>> floating;
  if (const TJson *list = Member(obj, "floating"); list && list->is_array())
    for (const TJson &s : *list) {
      if (!s.is_object())
        continue;
      QString id;
      // Only the id is dropped when it is invalid or already used by an earlier floating site; the
      // site itself is kept and numbered later.
      if (!TextOf(s, "id", id) || !IsValidDockId(id) ||
          std::any_of(floating.begin(), floating.end(), [&](const auto &f) { return SameDockId(f->Id(), id); }))
        id.clear();
      auto site = std::make_unique<TkivDockSite>(id, true);
      if (const TJson *b = Member(s, "bounds"); b && b->is_object()) {
        double x, y, w, h;
        // All four values are needed, otherwise the site keeps its default bounds. Width and
        // height are raised to at least 50: x 10 with width 20 gives a right edge of 60.
        if (NumberOf(*b, "x", x) && NumberOf(*b, "y", y) && NumberOf(*b, "width", w) && NumberOf(*b, "height", h))
          site->SetBounds(QRectF(QPointF(x, y), QPointF(x + std::max(50.0, w), y + std::max(50.0, h))));
      }
      if (const TJson *inner = Member(s, "inner"); inner && inner->is_boolean() && inner->get<bool>())
        site->SetInner(true);
      site->SetRoot(NodeFromJSON(Member(s, "root"), taken));
      floating.push_back(std::move(site));
    }

  QString activeGroup;
  TextOf(obj, "activeGroup", activeGroup);

  std::array<QList<TkivDockAutoHideItem>, 6> autoHide;
  if (const TJson *ah = Member(obj, "autoHide"); ah && ah->is_object())
    for (const TkivDockPosition edge : kLayoutJsonEdges) {
      // The temporary string lives until the end of this statement, so the pointer from c_str() is
      // valid throughout the lookup.
      const TJson *items = Member(*ah, Utf8(DockPositionName(edge)).c_str());
      if (!items || !items->is_array())
        continue;
      for (const TJson &item : *items) {
        if (!item.is_object())
          continue;
        TkivDockAutoHideItem entry;
        // Skips panels already docked in a site or hidden on an earlier edge, so a panel has one
        // place only.
        if (!TextOf(item, "panel", entry.PanelId) || !IsValidDockId(entry.PanelId) ||
            taken.Panels.contains(entry.PanelId))
          continue;
        // Left uninitialized on purpose of the check below: it is read only after NumberOf
        // succeeded. A stored 12 becomes 40, 300 stays 300, and a missing size gives 240.
        double size;
        // A size beyond the single-precision range counts as missing, like any non-number.
        entry.Size = NumberOf(item, "size", size) && std::isfinite(float(size)) ? std::max(40.0f, float(size))
                                                                                : 240.0f;
        if (!TextOf(item, "group", entry.GroupKey))
          entry.GroupKey = entry.PanelId;
        taken.Panels.insert(entry.PanelId);
        autoHide[size_t(edge)].append(entry);
      }
    }

  // Commit.
  FMain->SetRoot(std::move(mainRoot));
  // Destroys the previous floating sites together with their trees.
  FFloating = std::move(floating);
  FNextGroup = 1;
  FNextFloat = 1;
  // All stored ids are reserved before the next loop hands out new ones. With one unnamed site
  // followed by "f3", the counter is already at 4 when the unnamed site gets its id; a single
  // combined loop could assign an id that a later site already has.
  for (const auto &site : FFloating)
    ReserveIdNumber(site->Id(), QStringLiteral("f"), FNextFloat);
  for (const auto &site : FFloating)
    if (site->Id().isEmpty())
      site->SetId(NewFloatId());
  // Gathers the groups of all sites in one list, because group ids must be unique across the whole
  // layout and not just within a site.
  QList<TkivDockTabNode *> groups;
  CollectAll(FMain.get(), groups);
  for (const auto &site : FFloating)
    CollectAll(site.get(), groups);
  // Two passes for the same reason as with the floating sites: reserve first, then assign.
  for (auto *g : groups)
    ReserveIdNumber(g->Id(), QStringLiteral("g"), FNextGroup);
  for (auto *g : groups)
    if (g->Id().isEmpty())
      g->SetId(NewGroupId());
  FActiveGroupId = activeGroup;
  FAutoHide = std::move(autoHide);
  // Runs once trees, ids, active group and strips are all in place. Changed follows last, so the
  // change is reported on the finished layout.
  Normalize();
  Changed();
}

} // namespace kivDockManager
