/*
 * Runs a modal grid editor on a private copy of a tone table and gives the copy back only on
 * acceptance. EditToneTable fills block_ from a file or from the caller, lends the caller's
 * prompts and name to the button handlers while exec() runs, then copies the block out or restores
 * the name. Typed text goes from the cell editor through the delegate to GridToneSetEditText,
 * which stores it in block_ and redraws the cell from there, so cells only mirror block_. The
 * button handlers close an open edit first; otherwise its text would miss the check.
 */
#include "ui/tone16_editor.h"

#include <algorithm>

#include <QApplication>

#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableWidget>

#include "ui/tone_editor_buttons.h"
#include "tones/tone_editing.h"
#include "tones/tone_files.h"

namespace melotir {

namespace {

constexpr int kColumnWidth = 50;
constexpr int kHeaderHeight = 25;
constexpr int kRowHeight = 27;
constexpr int kButtonWidth = 135;

QString qs(const std::string& text) { return QString::fromStdString(text); }

// The normal colour comes from the application's palette, because the editor's own may still hold
// the red set by an earlier keystroke.
void colourCellEditor(QLineEdit* editor, int column, int row) {
    QPalette palette = editor->palette();
    const QColor normal = QApplication::palette().color(QPalette::WindowText);
    const bool red = IsToneGridEditTextRed(editor->text().toStdString(), column, row);
    palette.setColor(QPalette::Text, red ? QColor(Qt::red) : normal);
    editor->setPalette(palette);
}


}  // namespace

// The cell editor of the grid: bold, coloured as the operator types, and
// handing the typed text to the window when the edit ends.
class ToneCellDelegate final : public QStyledItemDelegate {
public:
    explicit ToneCellDelegate(TTone16* window) : QStyledItemDelegate(window), window_(window) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&,
                          const QModelIndex& index) const override {
        // Column 0 holds the row captions; returning no editor keeps them fixed.
        if (index.column() < 1) return nullptr;
        auto* editor = new QLineEdit(parent);
        editor->setFrame(false);
        QFont font = editor->font();
        font.setBold(true);
        editor->setFont(font);
        const int column = index.column();
        const int row = index.row();
        // The editor is also the connection's context, so the connection ends with it. Column and
        // row are captured by value because the index is only good for this call.
        QObject::connect(editor, &QLineEdit::textChanged, editor,
                         [editor, column, row] { colourCellEditor(editor, column, row); });
        openEditor_ = editor;
        return editor;
    }

    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        auto* line = static_cast<QLineEdit*>(editor);
        // The view refreshes an open editor when its cell changes; what the
        // operator has typed so far is kept.
        if (line->isModified()) return;
        // setText clears the modified flag, so isModified() means typing since this load. It emits
        // textChanged only when the text differs, hence the direct colouring call after it.
        line->setText(index.data(Qt::EditRole).toString());
        colourCellEditor(line, index.column(), index.row());
    }

    void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const override {
        auto* line = static_cast<QLineEdit*>(editor);
        // Passing through a cell without typing keeps its value exactly, not
        // the three decimals the cell shows.
        if (line->isModified()) {
            window_->GridToneSetEditText(index.column(), index.row(), line->text().toStdString());
        } else {
            // Nothing is stored here; the cell is just redrawn from the block.
            window_->showCell(index.column(), index.row());
        }
    }

    void destroyEditor(QWidget* editor, const QModelIndex& index) const override {
        // The comparison keeps the destruction of an earlier editor from clearing the pointer to a
        // newer one.
        if (editor == openEditor_) openEditor_ = nullptr;
        QStyledItemDelegate::destroyEditor(editor, index);
    }

    // Ends an open edit as if the operator had left the cell.
    void finish() {
        // With no edit open this does nothing, so the handlers can call it unconditionally.
        if (!openEditor_) return;
        QWidget* editor = openEditor_;
        // Commit must come before close: commitData makes the view call setModelData, which reads
        // the text from the still living editor. The local pointer is needed because closing leads
        // to destroyEditor, which clears openEditor_.
        emit commitData(editor);
        emit closeEditor(editor, QAbstractItemDelegate::NoHint);
    }

private:
    TTone16* window_;
    // Mutable because createEditor is const; the QPointer turns null by itself if the editor is
    // deleted some other way.
    mutable QPointer<QLineEdit> openEditor_;
};

TTone16::TTone16(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("TTone16"));
    setWindowTitle(QStringLiteral("Настройка тонов изображения"));
    setFixedSize(855, 131);

    GridTone = new QTableWidget(2, kToneGridColumns, this);
    GridTone->setObjectName(QStringLiteral("GridTone"));
    GridTone->verticalHeader()->hide();
    GridTone->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    GridTone->horizontalHeader()->setSectionsClickable(false);
    GridTone->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    GridTone->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    GridTone->setSelectionMode(QAbstractItemView::SingleSelection);
    GridTone->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked |
                              QAbstractItemView::EditKeyPressed |
                              QAbstractItemView::AnyKeyPressed);
    QStringList headers;
    for (int column = 0; column < kToneGridColumns; ++column) headers << qs(ToneGridHeader(column));
    GridTone->setHorizontalHeaderLabels(headers);
    // Has to run before the buttons are built, since their top is taken from the grid's final
    // height.
    layOutGrid(headers);
    for (int row = 0; row < 2; ++row) {
        for (int column = 0; column < kToneGridColumns; ++column) {
            auto* item = new QTableWidgetItem;
            if (column == 0) {
                // The row captions look and behave like a fixed column.
                item->setFlags(Qt::ItemIsEnabled);
                item->setBackground(palette().button());
                item->setText(qs(ToneGridCellText(block_, column, row)));
            } else {
                item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable);
            }
            GridTone->setItem(row, column, item);
        }
    }
    delegate_ = new ToneCellDelegate(this);
    GridTone->setItemDelegate(delegate_);

    buttons_ = BuildToneEditorButtons(this, kButtonWidth, GridTone->height() + 14);

    ShowTones();
}

// Sizes only grow from the designed minimums. A widest caption of 60 pixels gives a first column
// of 60 + 14 = 74, while one of 30 leaves it at 50. All tone columns share the width of the widest
// header. With the smallest rows and a frame width of 1, the height is 25 + 2 * 27 + 2 = 81, and
// the window is 131 high.
void TTone16::layOutGrid(const QStringList& headers) {
    // The designed sizes, or what the captions need in the platform's font:
    // a caption is never drawn smaller to fit.
    const QFontMetrics cells(GridTone->font());
    const QFontMetrics heads(GridTone->horizontalHeader()->font());
    constexpr int kPadding = 14;
    int captionWidth = kColumnWidth;
    for (int row = 0; row < 2; ++row) {
        captionWidth = std::max(captionWidth, cells.horizontalAdvance(qs(ToneGridCellText(block_, 0, row))) +
                                                  kPadding);
    }
    int toneWidth = kColumnWidth;
    for (int column = 1; column < headers.size(); ++column) {
        toneWidth = std::max(toneWidth, heads.horizontalAdvance(headers[column]) + kPadding);
    }
    const int headerHeight = std::max(kHeaderHeight, heads.height() + 8);
    const int rowHeight = std::max(kRowHeight, cells.height() + 8);
    GridTone->horizontalHeader()->setFixedHeight(headerHeight);
    GridTone->verticalHeader()->setDefaultSectionSize(rowHeight);
    GridTone->setColumnWidth(0, captionWidth);
    for (int column = 1; column < kToneGridColumns; ++column) GridTone->setColumnWidth(column, toneWidth);
    const int frame = 2 * GridTone->frameWidth();
    const int gridWidth = std::max(855, captionWidth + (kToneGridColumns - 1) * toneWidth + frame);
    const int gridHeight = std::max(81, headerHeight + 2 * rowHeight + frame);
    GridTone->setGeometry(0, 0, gridWidth, gridHeight);
    setFixedSize(gridWidth, gridHeight + 50);
}

bool TTone16::EditToneTable(bool fromFile, ToneSettings& mainBlock, std::string& nameString,
                            OperatorPrompts& prompts, const std::string& toneFolder) {
    const std::string keptName = nameString;
    prompts_ = &prompts;
    toneFolder_ = toneFolder;
    if (fromFile) {
        // Reading straight into block_ is acceptable here because the window is not shown yet and
        // mainBlock is untouched on failure.
        if (!ReadToneFile(block_, prompts, toneFolder, &nameString)) {
            prompts_ = nullptr;
            return false;
        }
    } else {
        block_ = mainBlock;
    }
    // nameLink_ and prompts_ borrow the caller's objects and are valid only during exec(). Both
    // are reset before returning, and the handlers stop early when prompts_ is null.
    nameLink_ = &nameString;
    ShowTones();
    // No cell is current at the start and the focus lies on a button, so a stray key does not
    // begin an edit.
    GridTone->setCurrentCell(-1, -1);
    buttons_.EscBotton->setFocus();
    const bool accepted = exec() == QDialog::Accepted;
    nameLink_ = nullptr;
    prompts_ = nullptr;
    if (accepted) {
        mainBlock = block_;
        return true;
    }
    // A file read or written while the window was open may have changed the name, although its
    // table was not accepted.
    nameString = keptName;
    return false;
}

void TTone16::ShowTones() {
    for (int row = 0; row < 2; ++row) {
        for (int column = 1; column < kToneGridColumns; ++column) showCell(column, row);
    }
}

// Text and colour both come from block_, so the block must be updated before this call.
void TTone16::showCell(int column, int row) {
    QTableWidgetItem* item = GridTone->item(row, column);
    if (!item) return;
    item->setText(qs(ToneGridCellText(block_, column, row)));
    if (IsToneGridCellRed(block_, column, row)) {
        item->setForeground(QColor(Qt::red));
    } else {
        // An empty variant removes the red set earlier and lets the cell fall back to the view's
        // own text colour.
        item->setData(Qt::ForegroundRole, QVariant());
    }
}

// Redrawing from the block shows what was really stored, which can differ from what was typed.
void TTone16::GridToneSetEditText(int column, int row, const std::string& text) {
    StoreToneGridEdit(block_, column, row, text);
    showCell(column, row);
}

void TTone16::finishCellEdit() { delegate_->finish(); }

void TTone16::OkClick() {
    finishCellEdit();
    if (!prompts_) return;
    // A refused table leaves the window open with the edits kept. The check works on block_
    // itself, so EditToneTable copies out the block as the check left it.
    if (!AcceptToneTable(block_, *prompts_)) return;
    accept();
}

void TTone16::ToFileButtonClick() {
    finishCellEdit();
    if (!prompts_) return;
    if (!AcceptToneTable(block_, *prompts_)) return;
    // Saving a table also puts it to use.
    if (WriteToneFile(block_, *prompts_, toneFolder_, nameLink_)) accept();
}

void TTone16::FromFileButtonClick() {
    // Closing the edit before the read matters: an editor still open would later write its old
    // text over the newly loaded tone.
    finishCellEdit();
    if (!prompts_) return;
    // A failed read zeroes its target, so it goes into a scratch block and the
    // table on screen stays as it was.
    ToneSettings scratch;
    if (!ReadToneFile(scratch, *prompts_, toneFolder_, nameLink_)) return;
    // Only the tones are taken over; the other members of block_ keep their values.
    block_.tones = scratch.tones;
    ShowTones();
}

// Enter is consumed here even when no button has the focus, so QDialog cannot press a default
// button with it. Other keys go on to QDialog, where Escape rejects the window.
void TTone16::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (auto* focused = qobject_cast<QPushButton*>(focusWidget())) focused->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

}  // namespace melotir
