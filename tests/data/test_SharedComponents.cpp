/*
 * Checks the shared image lists and grid styles that windows draw on. The first test walks each
 * list for its count, picture size and visible content; the second sets font sizes on
 * TheDataModule, binds the styles to a table view and reads them back from the view.
 */
#include "ProgramFolder.h"

#include "data/DataModule.h"
#include "data/ui/SharedComponents.h"

#include <QHeaderView>
#include <QImage>
#include <QStandardItemModel>
#include <QTableView>

#include <gtest/gtest.h>

namespace
{

TEST(SharedImageLists, CountsAndSizes)
{
    // The list is held by reference, so the accessor's own object is tested, not a copy.
    struct Case {
        const SharedImageList &list;
        int count;
        int size;
    } cases[] = {{ButtonImages(), 34, 24},
                 {cxImgs_Tree(), 2, 16},
                 {cxImgs_Toolbar(), 19, 16},
                 {cxImgs_BillStatus(), 13, 24},
                 {cxImgs_PrintStatus(), 4, 24}};
    for (const auto &c : cases) {
        EXPECT_EQ(c.list.count(), c.count) << c.list.name().toStdString();
        EXPECT_EQ(c.list.imageSize(), QSize(c.size, c.size));
        for (int i = 0; i < c.list.count(); ++i) {
            const QImage image = c.list.pixmap(i).toImage();
            // Stops the test on a wrong size, since the pixel loops below run over the image's own
            // bounds.
            ASSERT_EQ(image.size(), QSize(c.size, c.size)) << c.list.name().toStdString() << i;
            // Something is drawn: not every pixel is transparent.
            bool drawn = false;
            // Both loops end at the first pixel with an alpha above 0; one visible pixel is
            // enough.
            for (int y = 0; y < image.height() && !drawn; ++y)
                for (int x = 0; x < image.width() && !drawn; ++x)
                    drawn = qAlpha(image.pixel(x, y)) > 0;
            EXPECT_TRUE(drawn) << c.list.name().toStdString() << " " << i;
        }
        // Valid indexes run from 0 to count-1. One past the end, such as 34 for ButtonImages, and
        // -1 must both give a null picture.
        EXPECT_TRUE(c.list.icon(c.count).isNull());
        EXPECT_TRUE(c.list.pixmap(-1).isNull());
    }
    // The pictures that windows name apart differ: add, edit, delete, exit, save.
    const QImage add = ButtonImages().pixmap(0).toImage();
    for (int i : {1, 2, 4, 9})
        EXPECT_NE(ButtonImages().pixmap(i).toImage(), add) << i;
}

TEST(SharedGridStyles, BindingGivesATableViewTheFontsAndColours)
{
    ProgramFolder folder;
    // Set before binding, and to two different sizes, so that header and content fonts swapped by
    // mistake would be noticed.
    TheDataModule->GridHeaderFontSize = 14;
    TheDataModule->GridContentFontSize = 10;
    QStandardItemModel model(3, 2);
    QTableView view;
    view.setModel(&model);
    const GridViewStyles styles = BindSharedGridStylesToView(&view);
    EXPECT_EQ(view.font().pointSize(), 10);
    EXPECT_EQ(view.horizontalHeader()->font().pointSize(), 14);
    EXPECT_TRUE(view.alternatingRowColors());
    EXPECT_EQ(view.palette().color(QPalette::AlternateBase), QColor(0xF7, 0xF8, 0xFA));
    EXPECT_EQ(view.palette().color(QPalette::Highlight), QColor(0xD6, 0xE8, 0xFF));
    // Compared with the returned styles rather than a fixed colour: the view must show the same
    // background the caller was handed.
    EXPECT_EQ(view.palette().color(QPalette::Base), styles.content.background);
    EXPECT_TRUE(styles.footer.font.bold());
}

} // namespace
