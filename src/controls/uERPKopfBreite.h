#pragma once
// Column heads of plain table views that are never narrower than their text as the style paints
// it: the themes' sheets give the heads semi-bold text, padding, a border and room for a sort
// arrow, which a size hint taken from the header's own font and margin does not count
// ("Einheit" lost the edges of its first and last letter).
class QHeaderView;

// Widens every visible section of AKopf that paints less of its text than the text drawn whole,
// now and again whenever the header is shown or its font or style changes. Sections are only
// made wider, never narrower, so widths set or dragged by the user stay.
void ERPKopfBreitenSichern(QHeaderView *AKopf);
