/*
 * Serves a small fixed set of SVG drawings, each under one key for the coloured form and one for
 * the white form. The first lookup that needs the table constructs it as a function-local static:
 * each body is joined to the common root tag, the white text is derived from the coloured one, and
 * the names are sorted. After that the table is const, and both public routines only read from it.
 */
#include "ribbon/kivRibbon.GlyphStore.h"

#include <QHash>

#include <algorithm>

namespace kivRibbon {
namespace {

// Only opens the root element, so every drawing body has to bring its own closing tag. It carries
// no fill, which is why WeissVariante adds one for the white form.
const QString kKopf = QStringLiteral(R"(<svg width="24" height="24" viewBox="0 0 24 24" xmlns="http://www.w3.org/2000/svg">)");

struct Entwurf {
  const char *Name;
  const char *Inhalt;  // everything after the root start tag
};

// Interim drawings; "add" is the store's own document.
const Entwurf kEntwuerfe[] = {
    {"add", R"(<path d="M12 3.25c.41 0 .75.34.75.75v7.25H20a.75.75 0 0 1 0 1.5h-7.25V20a.75.75 0 0 1-1.5 0v-7.25H4a.75.75 0 0 1 0-1.5h7.25V4c0-.41.34-.75.75-.75Z"/></svg>
)"},
    {"line_horizontal_3", R"(<g fill="none" stroke-linecap="round"><path d="M4 6.5H20M4 12H20" stroke="#2F3B46" stroke-width="1.6"/><path d="M4 17.5H20" stroke="currentColor" stroke-width="1.6"/></g></svg>
)"},
    {"open_folder", R"(<g fill="none" stroke-linejoin="round"><path d="M3.5 18.5V6.5H9.5L11.5 8.5H19.5V11" stroke="#2F3B46" stroke-width="1.4"/><path d="M3.5 18.5L6.5 11H21.5L18.5 18.5Z" stroke="currentColor" stroke-width="1.4"/></g></svg>
)"},
    {"copy", R"(<g fill="none" stroke-linejoin="round"><rect x="8.5" y="7.5" width="11" height="13" rx="1.5" stroke="#2F3B46" stroke-width="1.4"/><path d="M5.5 16.5V5A1.5 1.5 0 0 1 7 3.5H15.5" stroke="currentColor" stroke-width="1.4"/></g></svg>
)"},
    {"dismiss", R"(<g fill="none" stroke-linecap="round"><path d="M5.5 5.5L18.5 18.5" stroke="#2F3B46" stroke-width="1.6"/><path d="M18.5 5.5L5.5 18.5" stroke="currentColor" stroke-width="1.6"/></g></svg>
)"},
    {"arrow_sync", R"(<g fill="none" stroke-linecap="round" stroke-linejoin="round"><path d="M19 12A7 7 0 0 1 6.2 15.9M5 12A7 7 0 0 1 17.8 8.1" stroke="#2F3B46" stroke-width="1.4"/><path d="M17.8 4.5V8.1H14.2M6.2 19.5V15.9H9.8" stroke="currentColor" stroke-width="1.4"/></g></svg>
)"},
    {"table_settings", R"(<g fill="none"><path d="M3.5 5A1.5 1.5 0 0 1 5 3.5H19A1.5 1.5 0 0 1 20.5 5V11M11.5 20.5H5A1.5 1.5 0 0 1 3.5 19V5M3.5 9H20.5M9 3.5V20.5" stroke="#2F3B46" stroke-width="1.3"/><circle cx="17" cy="17" r="2.2" stroke="currentColor" stroke-width="1.3"/><path d="M17 13V14.3M17 19.7V21M13 17H14.3M19.7 17H21" stroke="currentColor" stroke-width="1.3" stroke-linecap="round"/></g></svg>
)"},
    {"copy_select", R"(<g fill="none" stroke-linejoin="round"><rect x="3.5" y="3.5" width="12" height="12" rx="1.5" stroke="#2F3B46" stroke-width="1.3"/><path d="M18.5 8.5V19A1.5 1.5 0 0 1 17 20.5H8.5" stroke="#2F3B46" stroke-width="1.3"/><path d="M6.5 9.5L8.8 11.8L12.8 7.2" stroke="currentColor" stroke-width="1.4" stroke-linecap="round"/></g></svg>
)"},
    {"table_simple", R"(<g fill="none"><rect x="3.5" y="3.5" width="17" height="17" rx="1.5" stroke="#2F3B46" stroke-width="1.3"/><path d="M3.5 12H20.5M12 3.5V20.5" stroke="currentColor" stroke-width="1.3"/></g></svg>
)"},
    {"group_list", R"(<g fill="none" stroke-linecap="round"><path d="M4 5.5H14M4 13H14" stroke="#2F3B46" stroke-width="1.6"/><path d="M8 9.25H20M8 16.75H20" stroke="currentColor" stroke-width="1.6"/></g></svg>
)"},
};

// The white twin: every paint of the colour document becomes white.
QString WeissVariante(QString AText)
{
  // The drawings carry their paints as these two literal values, so two text replacements recolour
  // every explicit paint without parsing the SVG.
  AText.replace(QStringLiteral("#2F3B46"), QStringLiteral("#FFFFFF"), Qt::CaseInsensitive);
  AText.replace(QStringLiteral("currentColor"), QStringLiteral("#FFFFFF"), Qt::CaseInsensitive);
  // A path without any paint, such as "add", takes its colour from the root, so the root needs a
  // white fill. Outline drawings keep their hollow look because the fill="none" of their group
  // overrides it. The test prevents a second fill attribute, which would make the XML invalid.
  if (!AText.contains(QStringLiteral("<svg fill=")))
    AText.replace(QStringLiteral("<svg "), QStringLiteral(R"(<svg fill="#FFFFFF" )"));
  return AText;
}

struct Speicher {
  QHash<QString, QString> Dokumente;
  QStringList Namen;
  Speicher()
  {
    for (const Entwurf &e : kEntwuerfe) {
      const QString name = QString::fromLatin1(e.Name);
      const QString farbig = kKopf + QString::fromUtf8(e.Inhalt);
      Dokumente.insert(QStringLiteral("KRSVG_RibbonIconsColor__") + name, farbig);
      // Derived from the finished coloured text, root tag included, because WeissVariante has to
      // find "<svg " in it.
      Dokumente.insert(QStringLiteral("KRSVG_RibbonIconsWhite__") + name, WeissVariante(farbig));
      Namen.append(name);
    }
    // The table above is not in alphabetical order, so the order promised by ListGlyphNames is
    // made here once.
    std::sort(Namen.begin(), Namen.end(),
              [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
  }
};

const Speicher &DerSpeicher()
{
  static const Speicher s;
  return s;
}

}  // namespace

QString GetGlyphSvg(const QString &AKey)
{
  // Returns before DerSpeicher, so an empty key does not construct the table.
  if (AKey.isEmpty())
    return {};
  // An unknown key gives a null QString, for which isEmpty is true.
  return DerSpeicher().Dokumente.value(AKey);
}

void ListGlyphNames(QStringList *AList)
{
  // Entries already in the caller's list stay in front.
  if (AList)
    AList->append(DerSpeicher().Namen);
}

}  // namespace kivRibbon
