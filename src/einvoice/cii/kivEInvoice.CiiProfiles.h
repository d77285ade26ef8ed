#pragma once
// The element paths each Factur-X / ZUGFeRD 2 profile allows ("CrossIndustryInvoice/..."),
// flattened from the profile schemas into data/einvoice/cii_profile_paths.txt. Profile numbers:
// 0 MINIMUM, 1 BASIC WL, 2 BASIC, 3 EN 16931, 4 EXTENDED.
//
// The sets are built on first use and published with one compare-and-swap, so any thread may
// ask; a published set is never changed again and is read without a lock.
#include <QSet>
#include <QString>
#include <QStringView>

#include <vector>

namespace kivEInvoice {

using TeiCiiPathSet = QSet<QString>;

constexpr int CiiProfileCount = 5;

// The set of a profile number; null for a number outside 0..4. Owned by the unit.
const TeiCiiPathSet *CiiProfilePaths(int AProfile);
bool IsCiiPathAllowed(int AProfile, const QString &APath);
// Frees the five sets and trees; run at program end (also by the unit's own exit handler).
void FreeCiiProfilePaths();

// The same paths as a tree of element names, so a document can be walked alongside it without
// building and hashing a path string for every element. Node 0 stands above the root element.
class TeiCiiPathTree {
public:
  // The node below ANode reached by the element name AName, or -1 if the profile has none.
  int Child(int ANode, QStringView AName) const;
  void AddPath(QStringView APath);

private:
  struct TEdge {
    QString Name;
    int Node;
  };
  std::vector<std::vector<TEdge>> FEdges{1};
};

// The tree of a profile number; null for a number outside 0..4. Built and published like the sets.
const TeiCiiPathTree *CiiProfileTree(int AProfile);

// The static table of a profile, sorted by code point: its size and its paths.
int CiiProfileTableSize(int AProfile);
const char16_t *CiiProfileTablePath(int AProfile, int AIndex);

} // namespace kivEInvoice
