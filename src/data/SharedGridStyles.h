#pragma once
// The grid styles that every list window and picker shares. A style carries a background
// colour, a text colour (each invalid when the style sets none) and a font; the font size is
// replaced each time a window binds the styles to a grid view.

#include <QColor>
#include <QFont>

struct GridStyle {
    QColor background; // invalid: the view's own
    QColor textColor;  // invalid: the view's own
    QFont font;
};

struct SharedGridStylesT {
    GridStyle Style_Content;
    GridStyle Style_ContentEven;
    GridStyle Style_ContentOdd;
    GridStyle Style_Header;
    GridStyle Style_Selection;
    GridStyle Style_Footer;
    GridStyle Style_Group;
    GridStyle Style_GroupSummary;
    GridStyle Style_Background;
};

// The styles a grid view receives, slot by slot, when a window binds the shared styles.
struct GridViewStyles {
    GridStyle content;
    GridStyle contentEven;
    GridStyle contentOdd;
    GridStyle header;
    GridStyle selection;
    GridStyle footer;
    GridStyle group;
    GridStyle groupSummary;
    GridStyle groupFooterSummary;
    GridStyle background;
    GridStyle preview;
};

// The nine styles with their colours; "window" and "window text" are the colours of an edit
// field and its text in the application's palette. Fonts are 9 points until a window binds them.
SharedGridStylesT MakeSharedGridStyles();

// Writes the font sizes into the shared styles (the header style takes headerFontSize, every
// other one contentFontSize) and answers the slots of a view in binding order.
GridViewStyles BindGridStyles(SharedGridStylesT &styles, int headerFontSize, int contentFontSize);
