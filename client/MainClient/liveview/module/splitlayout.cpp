/*
 * Builds the layout table once, on first use, and answers lookups by name or id with copies of its
 * entries. Regular grids are computed; the others list their large cells and fill the rest with
 * the row and column helpers. The order of appended cells is the window order, and the order of
 * appended layouts is the id order.
 */
#include "splitlayout.h"

namespace {

SPLIT_LAYOUT regular(int id, int grid)
{
    SPLIT_LAYOUT layout;
    layout.id = id;
    layout.name = QStringLiteral("%1x%1").arg(grid);
    layout.grid = grid;
    layout.count = grid * grid;
    // Numbers windows row by row: in a 3x3 grid, window 5 gets row 5 / 3 = 1 and column 5 % 3 = 2.
    for (int i = 0; i < layout.count; ++i)
        layout.cells.append(SPLIT_CELL{i / grid, i % grid, 1, 1});
    return layout;
}

// The window count comes from the cells, so the list must cover the grid exactly, without gaps or
// overlaps; nothing here checks that.
SPLIT_LAYOUT irregular(int id, const char *name, int grid, QVector<SPLIT_CELL> cells)
{
    SPLIT_LAYOUT layout;
    layout.id = id;
    layout.name = QString::fromLatin1(name);
    layout.grid = grid;
    layout.count = cells.size();
    layout.cells = std::move(cells);
    return layout;
}

// Row `row` of single cells from column `first` on, `n` of them.
void row(QVector<SPLIT_CELL> *cells, int r, int first, int n)
{
    for (int c = first; c < first + n; ++c)
        cells->append(SPLIT_CELL{r, c, 1, 1});
}

// Column `c` of single cells from row `first` on, `n` of them.
void column(QVector<SPLIT_CELL> *cells, int c, int first, int n)
{
    for (int r = first; r < first + n; ++r)
        cells->append(SPLIT_CELL{r, c, 1, 1});
}

// Each id must equal the entry's position, because byId uses it as an index. A new layout
// therefore goes at the end with the next id.
QVector<SPLIT_LAYOUT> buildTable()
{
    QVector<SPLIT_LAYOUT> table;
    for (int grid = 1; grid <= 5; ++grid)
        table.append(regular(grid - 1, grid));

    QVector<SPLIT_CELL> c;
    // Window 0 covers 2x2, two single cells stand to its right and three below: 4 + 2 + 3 = 9
    // cells of the 3x3 grid, 6 windows.
    c = {{0, 0, 2, 2}, {0, 2, 1, 1}, {1, 2, 1, 1}};
    row(&c, 2, 0, 3);
    table.append(irregular(5, "1+5", 3, c));

    c = {{0, 0, 2, 2}, {0, 2, 2, 2}, {2, 0, 2, 2}};
    row(&c, 2, 2, 2);
    row(&c, 3, 2, 2);
    table.append(irregular(6, "3+4", 4, c));

    c = {{0, 0, 3, 3}};
    column(&c, 3, 0, 3);
    row(&c, 3, 0, 4);
    table.append(irregular(7, "1+7", 4, c));

    // 16 cells for the large window, 4 in the right column and 5 in the bottom row fill all 25;
    // the corner belongs to the row, so the column stops at row 3.
    c = {{0, 0, 4, 4}};
    column(&c, 4, 0, 4);
    row(&c, 4, 0, 5);
    table.append(irregular(8, "1+9", 5, c));

    c = {{0, 0, 2, 2}, {0, 2, 2, 2}};
    row(&c, 2, 0, 4);
    row(&c, 3, 0, 4);
    table.append(irregular(9, "2+8", 4, c));

    c = {{0, 0, 2, 2}};
    row(&c, 0, 2, 2);
    row(&c, 1, 2, 2);
    row(&c, 2, 0, 4);
    row(&c, 3, 0, 4);
    table.append(irregular(10, "1+12", 4, c));

    c = {{0, 0, 2, 2}, {0, 2, 2, 2}, {2, 0, 2, 2}, {2, 2, 2, 2}};
    column(&c, 4, 0, 4);
    row(&c, 4, 0, 5);
    table.append(irregular(11, "4+9", 5, c));

    // The second large window is appended after the six single cells at the upper right, so it is
    // window 7, not window 1. In all 9 + 6 + 4 + 6 = 25 cells, 14 windows.
    c = {{0, 0, 3, 3}};
    row(&c, 0, 3, 2);
    row(&c, 1, 3, 2);
    row(&c, 2, 3, 2);
    c.append(SPLIT_CELL{3, 0, 2, 2});
    row(&c, 3, 2, 3);
    row(&c, 4, 2, 3);
    table.append(irregular(12, "1+1+12", 5, c));

    c = {{0, 0, 3, 3}};
    row(&c, 0, 3, 2);
    row(&c, 1, 3, 2);
    row(&c, 2, 3, 2);
    row(&c, 3, 0, 5);
    row(&c, 4, 0, 5);
    table.append(irregular(13, "1+16", 5, c));
    return table;
}

const QVector<SPLIT_LAYOUT> &table()
{
    // Initialisation of a local static is thread-safe, and the table is const afterwards, so
    // concurrent readers need no lock.
    static const QVector<SPLIT_LAYOUT> layouts = buildTable();
    return layouts;
}

} // namespace

QStringList CSplitLayout::names()
{
    QStringList out;
    for (const SPLIT_LAYOUT &layout : table())
        out.append(layout.name);
    return out;
}

bool CSplitLayout::byName(const QString &name, SPLIT_LAYOUT *layout)
{
    // The match is exact and case-sensitive; on failure the caller's layout is left untouched.
    for (const SPLIT_LAYOUT &entry : table()) {
        if (entry.name == name) {
            *layout = entry;
            return true;
        }
    }
    return false;
}

bool CSplitLayout::byId(int id, SPLIT_LAYOUT *layout)
{
    if (id < 0 || id >= table().size())
        return false;
    *layout = table().at(id);
    return true;
}
