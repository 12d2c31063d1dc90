/*
 * Builds the set of grid styles once from fixed colours and the application's palette, then hands
 * them out to the slots of a grid view. Binding first writes the window's font sizes into the
 * shared set and then copies each style into its slot. The set is therefore changed by each
 * binding, while slots filled earlier keep their own copies.
 */
#include "data/SharedGridStyles.h"

#include <QGuiApplication>
#include <QPalette>

namespace
{

QFont sharedFont(bool bold)
{
    QFont font;
    // "Segoe UI" as the styles name it, then fonts that show Chinese on this platform.
    font.setFamilies({QStringLiteral("Segoe UI"), QStringLiteral("Noto Sans CJK SC"),
                      QStringLiteral("Noto Sans"), QStringLiteral("sans-serif")});
    font.setPointSize(9);
    font.setBold(bold);
    return font;
}

GridStyle style(const QColor &background, const QColor &text, bool bold)
{
    return {background, text, sharedFont(bold)};
}

} // namespace

SharedGridStylesT MakeSharedGridStyles()
{
    // qGuiApp is a plain cast, so it is set under a QCoreApplication too; only a real
    // QGuiApplication has a palette to read.
    const bool hasGui = qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr;
    // Without a GUI application the colours fall back to black text on white, so no palette is
    // asked for.
    const QPalette palette = hasGui ? QGuiApplication::palette() : QPalette(Qt::white);
    const QColor window = hasGui ? palette.color(QPalette::Base) : QColor(Qt::white);
    const QColor windowText = hasGui ? palette.color(QPalette::Text) : QColor(Qt::black);
    // An invalid colour, which leaves the choice to the view. Even rows and headers use it as
    // background, and the background style uses it as text colour.
    const QColor none;
    const QColor odd(0xF7, 0xF8, 0xFA);
    const QColor selection(0xD6, 0xE8, 0xFF);
    const QColor summary(0xFF, 0xF8, 0xCC);
    SharedGridStylesT s;
    s.Style_Content = style(window, windowText, false);
    s.Style_ContentEven = style(none, windowText, false);
    s.Style_ContentOdd = style(odd, windowText, false);
    s.Style_Header = style(none, windowText, false);
    s.Style_Selection = style(selection, windowText, true);
    s.Style_Footer = style(summary, windowText, true);
    s.Style_Group = style(window, windowText, true);
    s.Style_GroupSummary = style(summary, windowText, true);
    s.Style_Background = style(window, none, false);
    return s;
}

// The sizes stay in the shared styles after the call. If one window binds content at 12 and the
// next passes 0, the second also gets 12, not the initial 9.
GridViewStyles BindGridStyles(SharedGridStylesT &styles, int headerFontSize, int contentFontSize)
{
    // Qt refuses sizes below 1; such a setting keeps the style's size.
    auto sized = [](GridStyle &style, int size) -> const GridStyle & {
        if (size > 0)
            style.font.setPointSize(size);
        return style;
    };
    GridViewStyles view;
    view.content = sized(styles.Style_Content, contentFontSize);
    view.contentEven = sized(styles.Style_ContentEven, contentFontSize);
    view.contentOdd = sized(styles.Style_ContentOdd, contentFontSize);
    view.header = sized(styles.Style_Header, headerFontSize);
    view.selection = sized(styles.Style_Selection, contentFontSize);
    view.footer = sized(styles.Style_Footer, contentFontSize);
    view.group = sized(styles.Style_Group, contentFontSize);
    view.groupSummary = sized(styles.Style_GroupSummary, contentFontSize);
    // The group summary style fills two slots, as the background style does below; both slots of a
    // pair get the same size.
    view.groupFooterSummary = sized(styles.Style_GroupSummary, contentFontSize);
    view.background = sized(styles.Style_Background, contentFontSize);
    view.preview = sized(styles.Style_Background, contentFontSize);
    return view;
}
