// The two tone editors end to end: the sixteen-tone grid and the two-tone
// fields with their colours, their buttons and the tone files they read and
// write, and the main window's two tone commands with the ready flags they
// leave, on a temporary installation with scripted operator answers. With
// MELOTIR_SCREENSHOTS set to a folder, pictures of both editors are saved
// there.

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <clocale>
#include <filesystem>
#include <functional>

#include "tones/sample_tone_tables.h"
#include "tones/tone_editing.h"
#include "tones/tone_files.h"
#include "tones/tone_values.h"
#include "ui/main_form.h"
#include "ui/tone16_editor.h"
#include "ui/tone2_editor.h"
#include "ui_support.h"

using namespace melotir;
using namespace melotir::test;

namespace {

// Every test drives a real main window through the blocking call that shows an editor. init()
// builds a fresh program tree, scripted prompts and window; a test then puts a tone table and
// ready flags into state() and queues file dialog answers. It must create its ModalScript before
// it triggers the command, because the trigger returns once the editor has closed and the script's
// timer does its work inside that call. Afterwards the test compares state(), the recorded
// messages and dialogs, and the files on disk. Grid column c stands for tones[c - 1], with row 0
// for the speed v and row 1 for P.
QString qs(const std::string& s) { return QString::fromStdString(s); }

// Acts on the first modal window shown while it lives, then closes the window
// with the cancel result if the action left it open. Scoped, so a window that
// never appears leaves nothing behind for the next test.
class ModalScript {
public:
    // Polls every 5 ms instead of waiting for a signal: the modal window runs its own event loop
    // inside the trigger call, and the timer fires there. The script must therefore be alive
    // before the window opens.
    explicit ModalScript(std::function<void(QWidget*)> action) : action_(std::move(action)) {
        timer_.setInterval(5);
        // The connection has no context object. It ends with timer_, which is a member, so the
        // captured this cannot outlive the script.
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (ran_ || !modal || !modal->isVisible()) return;
            // Set, and the timer stopped, before the action runs: actions process events
            // themselves, and another tick during that time would start the action a second time.
            ran_ = true;
            timer_.stop();
            action_(modal);
            // A failed QVERIFY or QCOMPARE in the action returns from the action alone, not from
            // the test. The window is then still open and is rejected here, so the trigger call
            // returns and the test can end instead of hanging.
            if (modal->isVisible()) {
                leftOpen_ = true;
                // The cast is unchecked, so a script may be used just for commands whose modal
                // window is a QDialog.
                static_cast<QDialog*>(modal)->reject();
            }
        });
        timer_.start();
    }
    // Says that the window appeared and the action was started, not that the action reached its
    // end.
    bool ran() const { return ran_; }
    // The action did not close the window.
    bool leftOpen() const { return leftOpen_; }

private:
    std::function<void(QWidget*)> action_;
    QTimer timer_;
    bool ran_ = false;
    // Set when the script itself had to close the window. Tests read it both ways: true after a
    // refusal that must keep the editor open, false after an accept or cancel that must close it.
    bool leftOpen_ = false;
};

// The editors' controls, by their names in the window design.
QTableWidget* GridTone(const QDialog* window) { return named<QTableWidget>(*window, "GridTone"); }
QLineEdit* BlackVEdit(const QDialog* window) { return named<QLineEdit>(*window, "BlackVEdit"); }
QLineEdit* WhiteVEdit(const QDialog* window) { return named<QLineEdit>(*window, "WhiteVEdit"); }
// "EscBotton", "FromFileButton", "ToFileButton" or "Ok".
QPushButton* button(const QDialog* window, const char* name) {
    return named<QPushButton>(*window, name);
}

// The cell editor the grid has open, if any.
QLineEdit* openEditor(TTone16* window) {
    // An item view parents its cell editors to the viewport and deletes a closed one later,
    // through the event loop. A hidden leftover may still be among the children, hence the
    // visibility test.
    for (QLineEdit* editor : GridTone(window)->viewport()->findChildren<QLineEdit*>()) {
        if (editor->isVisible()) return editor;
    }
    return nullptr;
}

// Starts editing a tone cell and types `text` over its contents; the edit is
// still open afterwards.
QLineEdit* typeIntoCell(TTone16* window, int column, int row, const QString& text) {
    // Takes column before row, the reverse of QTableWidget::item(row, column). Returns null if no
    // editor opened, so callers check the result before using it.
    QTableWidget* grid = GridTone(window);
    QTableWidgetItem* item = grid->item(row, column);
    grid->setCurrentItem(item);
    grid->editItem(item);
    QApplication::processEvents();
    QLineEdit* editor = openEditor(window);
    if (!editor) return nullptr;
    // The selection makes the first key replace the old contents. With an empty text no key is
    // sent and the old contents stay selected, so a caller that wants an empty cell has to delete
    // them itself.
    editor->selectAll();
    QTest::keyClicks(editor, text);
    return editor;
}

// Types without leaving the field. What happens on leaving is a separate step, which tests start
// with VEditExit() or by pressing a button.
void typeIntoField(QLineEdit* field, const QString& text) {
    field->selectAll();
    QTest::keyClicks(field, text);
}

// Compares with exactly Qt::red, so another shade of red in the editors would count as not red.
bool isRed(const QLineEdit* field) { return field->palette().color(QPalette::Text) == Qt::red; }

bool cellIsRed(TTone16* window, int column, int row) {
    // A cell that was given no foreground has an invalid variant here, which counts as not red.
    const QVariant colour = GridTone(window)->item(row, column)->data(Qt::ForegroundRole);
    return colour.isValid() && colour.value<QBrush>().color() == Qt::red;
}

QString cellText(TTone16* window, int column, int row) {
    return GridTone(window)->item(row, column)->text();
}

// A valid table with one tone whose P is so close to 100 that its code
// truncates to 0: it passes the limits and fails the conversion.
ToneSettings tableWithConversionError() {
    ToneSettings block = SamplePortraitTable();
    // Index 3 is the tone in grid column 4, headed "3", and the refusal names it as tone № 3. The
    // speed 150.0 is exactly the upper limit, so the limit check lets it through and the refusal
    // has to come from the conversion.
    block.tones[3] = {150.0, 99.6};
    return block;
}

ToneSettings tableOutOfLimits() {
    ToneSettings block = SamplePortraitTable();
    // One above the speed limit of 150, which is enough for the whole table to be refused with the
    // general text and no tone number.
    block.tones[2].v = 151.0;
    return block;
}

// Compares v and P exactly, without a tolerance, and ignores the device codes. A test that cares
// about the codes has to compare deviceTones itself.
bool sameTones(const ToneSettings& a, const ToneSettings& b) {
    for (int i = 0; i < kToneCount; ++i) {
        if (a.tones[i].v != b.tones[i].v || a.tones[i].p != b.tones[i].p) return false;
    }
    return true;
}

}  // namespace

// Lets QTest keep a whole ToneSettings in a data column and QFETCH take it out again. The macro
// has to stand at global scope, before the first use of the type in a column.
Q_DECLARE_METATYPE(ToneSettings)

class ToneEditorsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ProgramTree> tree_;
    std::unique_ptr<ScriptedPrompts> prompts_;
    // Declared after the tree and the prompts it is opened with, so that it is also the first of
    // the three to go when members are destroyed in reverse order.
    std::unique_ptr<T_FormMain> form_;

    // Asks the present main window each time. init() and the zero table test replace form_, and a
    // stored pointer would still point into the old window.
    TTone16* tone16() { return form_->windows().tone16; }
    TTone2* tone2() { return form_->windows().tone2; }
    // The main window's live state, by reference: what a test writes here before the trigger is
    // what the editor opens with, and what it reads afterwards is what the editor handed over.
    MainState& state() { return form_->state(); }
    std::string parameters(const std::string& name) { return tree_->file("Parameters/" + name); }

    // A table file for the scripted open dialog.
    std::string writeTable(const std::string& name, const ToneSettings& block, ToneFileKind kind) {
        // An empty result means that the file could not be written. QVERIFY is no use here, since
        // it leaves the function with a plain return and this one returns a string.
        const std::string path = parameters(name);
        if (!WriteToneTableFile(path, kind, block, nullptr)) return {};
        return path;
    }

private slots:
    // QTest runs this before each test function and before each data row, so rows do not see one
    // another's files, messages or flags.
    void init() {
        tree_ = std::make_unique<ProgramTree>();
        prompts_ = std::make_unique<ScriptedPrompts>();
        form_ = openMainWindow(*tree_, *prompts_);
        QVERIFY(!form_->startupFailed());
        // Tests rely on this start: the default portrait table has been loaded, and the values
        // they expect, such as v 37 for tone 2, come from it.
        QVERIFY(state().toneTableReady[kPortraitPicture]);
    }

    void cleanup() {
        // The window goes first, while the prompts and the folder it was opened with still exist.
        form_.reset();
        prompts_.reset();
        tree_.reset();
    }

    // --- the sixteen-tone grid -------------------------------------------

    void gridShowsHeadersCaptionsAndValues() {
        ModalScript script([this](QWidget*) {
            TTone16* w = tone16();
            QCOMPARE(w->windowTitle(), QStringLiteral("Настройка тонов изображения"));
            QCOMPARE(GridTone(w)->columnCount(), 17);
            QCOMPARE(GridTone(w)->rowCount(), 2);
            // Seventeen columns are one for the captions and sixteen for the tones. A tone's
            // heading is its index, so column 2 is headed "1" and column 15 "14", while tones 0
            // and 15 are named black and white.
            QCOMPARE(GridTone(w)->horizontalHeaderItem(0)->text(), QStringLiteral("\\"));
            QCOMPARE(GridTone(w)->horizontalHeaderItem(1)->text(), QStringLiteral("Черный"));
            QCOMPARE(GridTone(w)->horizontalHeaderItem(2)->text(), QStringLiteral("1"));
            QCOMPARE(GridTone(w)->horizontalHeaderItem(15)->text(), QStringLiteral("14"));
            QCOMPARE(GridTone(w)->horizontalHeaderItem(16)->text(), QStringLiteral("Белый"));
            QCOMPARE(cellText(w, 0, 0), QStringLiteral("V(мм/с)"));
            QCOMPARE(cellText(w, 0, 1), QStringLiteral("P(%)"));
            // The caption column is made of ordinary items, so it has to be read-only by its
            // flags; otherwise an operator could type over "V" and "P".
            QVERIFY(!(GridTone(w)->item(0, 0)->flags() & Qt::ItemIsEditable));
            QVERIFY(!(GridTone(w)->item(1, 0)->flags() & Qt::ItemIsEditable));
            QVERIFY(GridTone(w)->item(0, 1)->flags() & Qt::ItemIsEditable);
            // The default table: black 20 mm/s with P 0, white 147.5 mm/s.
            const std::string sep = CurrentDecimalSeparator();
            QCOMPARE(cellText(w, 1, 0), QStringLiteral("20"));
            QCOMPARE(cellText(w, 1, 1), QStringLiteral("0"));
            QCOMPARE(cellText(w, 16, 0), qs("147" + sep + "5"));
            // Starts at 0 to include the captions. The default table is valid, so red anywhere
            // would mean that a rule is applied to the wrong cell, for instance the speed rule to
            // the black tone's P of 0.
            for (int column = 0; column < 17; ++column) {
                QVERIFY(!cellIsRed(w, column, 0));
                QVERIFY(!cellIsRed(w, column, 1));
            }
            // The cancel button holds the focus when the window opens.
            QCOMPARE(w->focusWidget(), static_cast<QWidget*>(button(w, "EscBotton")));
        });
        action(*form_, "ToneControl")->trigger();
        QVERIFY(script.ran());
    }

    void gridUnderACommaLocaleShowsCommas() {
        // Copied into a string at once, because the next setlocale call may overwrite the text its
        // pointer refers to.
        const std::string old = std::setlocale(LC_NUMERIC, nullptr);
        QVERIFY2(std::setlocale(LC_NUMERIC, "ru_RU.UTF-8"),
                 "ru_RU.UTF-8 is not installed (scripts/install-deps installs it)");
        ToneSettings block = SamplePortraitTable();
        // Four decimals on purpose: the cell shows three, so 12.3456 has to come out rounded and
        // with a comma, as 12,346.
        block.tones[5].v = 12.3456;
        state().toneSettings = block;
        ModalScript script([this](QWidget*) {
            QCOMPARE(cellText(tone16(), 6, 0), QStringLiteral("12,346"));
            QCOMPARE(cellText(tone16(), 16, 0), QStringLiteral("147,5"));
            // A comma typed in a cell is a number here.
            QLineEdit* editor = typeIntoCell(tone16(), 3, 0, QStringLiteral("33,25"));
            QVERIFY(editor);
            QVERIFY(!isRed(editor));
            QTest::keyClick(editor, Qt::Key_Return);
            QApplication::processEvents();  // the grid ends an edit after the key
            QCOMPARE(cellText(tone16(), 3, 0), QStringLiteral("33,25"));
            // Column 3 is tones[2]. This shows that the comma was read as a decimal point and the
            // number did not stop at 33.
            QCOMPARE(tone16()->toneBlock().tones[2].v, 33.25);
        });
        action(*form_, "ToneControl")->trigger();
        // Put back before the last check, since a failing QVERIFY would leave the function and the
        // tests after it would run with commas.
        std::setlocale(LC_NUMERIC, old.c_str());
        QVERIFY(script.ran());
    }

    void typingInACell_data() {
        // Each row gives the cell, the text typed and what must follow. The types have to match
        // the columns exactly, which is why the stored values are written 37.0 and not 37.
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("redWhileTyping");
        QTest::addColumn<double>("stored");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("redAfter");
        // The default table: tone 2 has v 37 and p 25; tone 0 has p 0.
        const QString sep = qs(CurrentDecimalSeparator());
        // Text that is not a number is not stored: the cell turns red while it is typed, and Enter
        // brings back 37 in the normal colour.
        QTest::newRow("letters in a speed cell are refused") << 3 << 0 << "abc" << true << 37.0
                                                             << "37" << false;
        QTest::newRow("a negative P is refused") << 3 << 1 << "-5" << true << 25.0 << "25" << false;
        // Zero is a number, so unlike letters it is stored. It breaks the speed limits, and the
        // cell therefore stays red after the edit.
        QTest::newRow("a speed of 0 is stored and red") << 3 << 0 << "0" << true << 0.0 << "0"
                                                        << true;
        QTest::newRow("P 0 on the black tone is not red") << 1 << 1 << "0" << false << 0.0 << "0"
                                                          << false;
        // The black tone must have P 0. The same 5 would be within 0 to 100 for another tone, so
        // this rule depends on the column.
        QTest::newRow("any other P on the black tone is red") << 1 << 1 << "5" << true << 5.0
                                                              << "5" << true;
        QTest::newRow("P 0 on another tone is not red") << 3 << 1 << "0" << false << 0.0 << "0"
                                                        << false;
        // The colour follows the stored value and not the text: 150.0004 rounds to 150 at three
        // decimals, yet it is above the limit and has to stay red.
        QTest::newRow("a speed just above 150 shows 150 and stays red")
            << 16 << 0 << "150.0004" << true << 150.0004 << "150" << true;
        QTest::newRow("P above 100 is stored and red") << 16 << 1 << "100.5" << true << 100.5
                                                       << "100" + sep + "5" << true;
        // Rounding concerns the screen alone: the cell shows 12.346 while the block keeps
        // 12.34567.
        QTest::newRow("a fraction is rounded to three decimals on screen")
            << 3 << 0 << "12.34567" << false << 12.34567 << "12" + sep + "346" << false;
        QTest::newRow("an empty cell is refused") << 3 << 0 << "" << true << 37.0 << "37" << false;
    }

    void typingInACell() {
        QFETCH(int, column);
        QFETCH(int, row);
        QFETCH(QString, typed);
        QFETCH(bool, redWhileTyping);
        QFETCH(double, stored);
        QFETCH(QString, shown);
        QFETCH(bool, redAfter);
        ModalScript script([&](QWidget*) {
            TTone16* w = tone16();
            // Guards the premise of the rows that expect a refused entry to fall back to 37. If
            // the sample table changes, this line fails first.
            QCOMPARE(w->toneBlock().tones[2].v, 37.0);
            QLineEdit* editor = typeIntoCell(w, column, row, typed);
            QVERIFY(editor);
            // Typing an empty text sent no key, so the old contents are still there and selected.
            // Backspace removes them; without it the row would test an untouched cell.
            if (typed.isEmpty()) {
                QTest::keyClick(editor, Qt::Key_Backspace);
            }
            // Checked before Enter, because the editor and its colour are gone once the edit has
            // ended.
            QCOMPARE(isRed(editor), redWhileTyping);
            QVERIFY(editor->font().bold());
            QTest::keyClick(editor, Qt::Key_Return);
            QApplication::processEvents();
            QVERIFY(!openEditor(w));
            // The caption column shifts the index by one: column 16 is tones[15], the white tone.
            // Column 0 must not come here, as the subtraction would give an index outside the
            // table.
            const ToneEntry& tone = w->toneBlock().tones[static_cast<std::size_t>(column - 1)];
            QCOMPARE(row == 0 ? tone.v : tone.p, stored);
            QCOMPARE(cellText(w, column, row), shown);
            QCOMPARE(cellIsRed(w, column, row), redAfter);
        });
        action(*form_, "ToneControl")->trigger();
        QVERIFY(script.ran());
        // Cancelled: the main window's table is untouched.
        QCOMPARE(state().toneSettings.tones[2].v, 37.0);
    }

    void leavingACellUntypedKeepsItsExactValue() {
        ToneSettings block = SamplePortraitTable();
        // The cell shows 44.444. If ending an untouched edit read the text back, the stored value
        // would lose its last two decimals, and this number makes that loss visible.
        block.tones[4].v = 44.44444;
        state().toneSettings = block;
        ModalScript script([this](QWidget*) {
            TTone16* w = tone16();
            GridTone(w)->editItem(GridTone(w)->item(0, 5));
            QApplication::processEvents();
            QLineEdit* editor = openEditor(w);
            QVERIFY(editor);
            QVERIFY(editor->font().bold());
            QTest::keyClick(editor, Qt::Key_Return);
            QApplication::processEvents();
            QVERIFY(!openEditor(w));
            QCOMPARE(w->toneBlock().tones[4].v, 44.44444);
            QCOMPARE(cellText(w, 5, 0), qs("44" + CurrentDecimalSeparator() + "444"));
            // Accepting carries the block to the main window, so the exact value is also checked
            // after the handover and not just inside the editor.
            button(w, "Ok")->click();
        });
        action(*form_, "ToneControl")->trigger();
        QCOMPARE(state().toneSettings.tones[4].v, 44.44444);
    }

    void zeroTableShowsRedSpeedsAndIsRefused() {
        // Start-up without a default table leaves a zero-filled block.
        form_.reset();
        // The old window was reset first, because this assignment destroys the tree it was using.
        // The prompts are kept and serve the new window too.
        tree_ = std::make_unique<ProgramTree>(true, false);
        form_ = openMainWindow(*tree_, *prompts_);
        QVERIFY(!state().toneTableReady[0]);
        ModalScript script([this](QWidget*) {
            TTone16* w = tone16();
            for (int column = 1; column < 17; ++column) {
                QCOMPARE(cellText(w, column, 0), QStringLiteral("0"));
                QCOMPARE(cellText(w, column, 1), QStringLiteral("0"));
                // A speed of 0 is red in all sixteen tones, while P 0 is not red in one of them,
                // although both rows show the same "0".
                QVERIFY(cellIsRed(w, column, 0));
                QVERIFY(!cellIsRed(w, column, 1));
            }
            button(w, "Ok")->click();
        });
        action(*form_, "ToneControl")->trigger();
        // The refusal must leave the editor open, so here it is the script that closes it.
        QVERIFY(script.leftOpen());
        QCOMPARE(prompts_->messages.size(), std::size_t{1});
        QCOMPARE(qs(prompts_->messages[0].text), QString::fromUtf8(kInvalidToneTableText));
        QCOMPARE(prompts_->messages[0].icon, PromptIcon::Error);
        QVERIFY(prompts_->messages[0].caption.empty());  // the application title
        QVERIFY(!state().toneTableReady[0]);
    }

    // --- accepting and saving --------------------------------------------

    void refusedTables_data() {
        QTest::addColumn<ToneSettings>("table");
        // The button is given by object name, as findChild needs it, and both buttons must refuse
        // the same table with the same text.
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("message");
        const QString invalid = QString::fromUtf8(kInvalidToneTableText);
        // The number in the message is the tone's index counted from black as 0, so tones[3] is №
        // 3.
        const QString tone3 = QStringLiteral("Ошибка установки p (код 5) для тона № 3");
        QTest::newRow("out of limits, Использовать") << tableOutOfLimits() << "Ok" << invalid;
        QTest::newRow("out of limits, Записать в файл") << tableOutOfLimits() << "ToFileButton"
                                                        << invalid;
        QTest::newRow("conversion error, Использовать") << tableWithConversionError() << "Ok"
                                                        << tone3;
        QTest::newRow("conversion error, Записать в файл")
            << tableWithConversionError() << "ToFileButton" << tone3;
    }

    void refusedTables() {
        QFETCH(ToneSettings, table);
        QFETCH(QString, button);
        QFETCH(QString, message);
        // The reverse of what accepting a sixteen-tone table leaves, {true, false}. A refusal that
        // touched the flags anyway would show up below.
        state().toneTableReady = {false, true};
        state().toneSettings = table;
        const std::string target = parameters("written.tn");
        // An answer is queued although no dialog is expected. If the editor asked for a file
        // before checking the table, it would get one, and the checks on the dialogs and on the
        // file would both fail.
        prompts_->files.push_back(target);
        ModalScript script([&](QWidget*) {
            // The fetched string named button hides the helper of that name, so the push button is
            // looked up directly.
            tone16()->findChild<QPushButton*>(button)->click();
        });
        action(*form_, "ToneControl")->trigger();
        QVERIFY(script.leftOpen());  // the operator can correct the table
        QCOMPARE(prompts_->messages.size(), std::size_t{1});
        QCOMPARE(qs(prompts_->messages[0].text), message);
        QCOMPARE(prompts_->messages[0].icon, PromptIcon::Error);
        QVERIFY(prompts_->dialogs.empty());
        QVERIFY(!std::filesystem::exists(target));
        QVERIFY(sameTones(state().toneSettings, table));
        // Neither the refused table nor the flags were passed on: the main window still counts the
        // text table as ready.
        QCOMPARE(state().toneTableReady, (std::array<bool, 2>{false, true}));
    }

    void savingWritesTheTableAndPutsItToUse() {
        // Starts with the text flag set, so the result {true, false} shows both halves of the
        // rule: the picture type in use becomes ready and the other one stops being ready.
        state().toneTableReady = {false, true};
        const std::string target = parameters("Материал.tn");
        prompts_->files.push_back(target);
        ModalScript script([this](QWidget*) {
            // The edit still open when the button is pressed is saved too.
            QVERIFY(typeIntoCell(tone16(), 8, 0, QStringLiteral("77.125")));
            button(tone16(), "ToFileButton")->click();
        });
        // The cell's edit was not ended with Enter, and click() does not move the focus by itself.
        // The save has to finish the edit, or 77.125 would be missing from the file and from the
        // state.
        action(*form_, "ToneControl")->trigger();
        QVERIFY(script.ran());
        // Unlike the plain read button, a successful save closes the editor, because the table is
        // put to use in the same step.
        QVERIFY(!script.leftOpen());
        QVERIFY(prompts_->messages.empty());
        QCOMPARE(prompts_->dialogs.size(), std::size_t{1});
        QCOMPARE(prompts_->dialogs[0].kind, ShownFileDialog::Kind::Save);
        QCOMPARE(prompts_->dialogs[0].choice.caption, std::string("Запись файла настройки тонов"));
        QCOMPARE(prompts_->dialogs[0].choice.folder, ToneFolder(tree_->bin()));

        ToneSettings expected = SamplePortraitTable();
        // Grid column 8 is tones[7]; the other tones must reach the file unchanged.
        expected.tones[7].v = 77.125;
        ToneSettings readBack;
        QVERIFY(ReadToneFile(readBack, target, nullptr));
        QVERIFY(sameTones(readBack, expected));
        QVERIFY(sameTones(state().toneSettings, expected));
        ToneSettings converted = expected;
        // The codes are worked out again from the expected speeds and P values and compared with
        // those in the state, since sameTones() does not look at them.
        QCOMPARE(ComputeDeviceTones(converted).error, DeviceToneError::None);
        QCOMPARE(state().toneSettings.deviceTones, converted.deviceTones);
        QCOMPARE(state().defaultToneFile, target);
        QCOMPARE(state().toneTableReady, (std::array<bool, 2>{true, false}));
    }

    void mouseAndKeyboardAsAnOperatorUsesThem() {
        // Double-click a cell, type, then click "Использовать" with the edit
        // still open: the typed value is what the main window gets.
        ModalScript script([this](QWidget*) {
            TTone16* w = tone16();
            const QRect cell = GridTone(w)->visualItemRect(GridTone(w)->item(1, 10));
            // The events go to the viewport, because visualItemRect() gives its coordinates there.
            // Item (1, 10) is the P of tones[9].
            QTest::mouseClick(GridTone(w)->viewport(), Qt::LeftButton, {}, cell.center());
            QTest::mouseDClick(GridTone(w)->viewport(), Qt::LeftButton, {}, cell.center());
            QApplication::processEvents();
            QLineEdit* editor = openEditor(w);
            QVERIFY(editor);
            editor->selectAll();
            QTest::keyClicks(editor, QStringLiteral("12"));
            // A real mouse press rather than click(), so that the focus change and the end of the
            // open edit happen in the order an operator causes them.
            QTest::mouseClick(button(w, "Ok"), Qt::LeftButton);
        });
        action(*form_, "ToneControl")->trigger();
        QVERIFY(!script.leftOpen());
        QCOMPARE(state().toneSettings.tones[9].p, 12.0);

        // The two-tone fields: click, type, click the button.
        PickTextPicture();
        ModalScript twoTones([this](QWidget*) {
            TTone2* w = tone2();
            // Focus moves only in the active window; a loaded computer can
            // be slow to make it so.
            w->activateWindow();
            // Waits while events go on being processed. Without an active window the click on the
            // field would not give it the focus.
            QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(w));
            QTest::mouseClick(WhiteVEdit(w), Qt::LeftButton);
            WhiteVEdit(w)->selectAll();
            QTest::keyClicks(WhiteVEdit(w), QStringLiteral("140"));
            QTest::mouseClick(button(w, "Ok"), Qt::LeftButton);
        });
        action(*form_, "ToneControl")->trigger();
        QVERIFY(!twoTones.leftOpen());
        QCOMPARE(state().toneSettings.tones[15].v, 140.0);
        // The portrait table accepted above had set the first flag. Accepting the two-tone table
        // clears it and sets the second.
        QCOMPARE(state().toneTableReady, (std::array<bool, 2>{false, true}));

        // Enter in a field neither closes nor cancels the window; Escape cancels.
        state().toneSettings = SampleTextTable();
        ModalScript keys([this](QWidget*) {
            TTone2* w = tone2();
            BlackVEdit(w)->setFocus();
            BlackVEdit(w)->selectAll();
            QTest::keyClicks(BlackVEdit(w), QStringLiteral("90"));
            // In a dialog, Enter may press a default button. Here it must not, so the window is
            // still visible afterwards and Escape is what closes it.
            QTest::keyClick(BlackVEdit(w), Qt::Key_Return);
            QVERIFY(w->isVisible());
            QTest::keyClick(w, Qt::Key_Escape);
            QVERIFY(!w->isVisible());
        });
        action(*form_, "ToneControl")->trigger();
        QVERIFY(keys.ran());
        QVERIFY(!keys.leftOpen());
        // The 90 was typed and confirmed with Enter, but Escape drops it and the sample's black
        // speed of 100 remains.
        QCOMPARE(state().toneSettings.tones[0].v, 100.0);
    }

    void cancelledSaveDialogKeepsTheWindowOpen() {
        const std::string before = state().defaultToneFile;
        // No answer is queued in prompts_->files, which the scripted prompts treat as the operator
        // cancelling the dialog.
        ModalScript script([this](QWidget*) { button(tone16(), "ToFileButton")->click(); });
        action(*form_, "ToneControl")->trigger();
        // Cancelling the file dialog cancels the save alone. The editor stays open, no message is
        // shown and the default file name does not change.
        QVERIFY(script.leftOpen());
        QCOMPARE(prompts_->dialogs.size(), std::size_t{1});
        QVERIFY(prompts_->messages.empty());
        QCOMPARE(state().defaultToneFile, before);
    }

    // --- reading from a file inside the window ----------------------------

    void failedReadLeavesTheTableAsItWas() {
        // A file without the section of tone 7.
        const std::string broken = tree_->dir().write(
            "Parameters/broken.tn",
            std::string("[ver]\r\nver=Zazaze tone16 ver 3.0\r\n") +
                "[GRAY_0]\r\nv=10\r\np=0\r\n[GRAY_1]\r\nv=11\r\np=1\r\n[GRAY_2]\r\nv=12\r\np=2\r\n"
                "[GRAY_3]\r\nv=13\r\np=3\r\n[GRAY_4]\r\nv=14\r\np=4\r\n[GRAY_5]\r\nv=15\r\np=5\r\n"
                "[GRAY_6]\r\nv=16\r\np=6\r\n");
        const std::string before = state().defaultToneFile;
        prompts_->files.push_back(broken);
        ModalScript script([&](QWidget*) {
            QVERIFY(typeIntoCell(tone16(), 4, 0, QStringLiteral("88")));
            // Ends the edit first, so that 88 is already in the block when the reading fails. The
            // failed read has to keep the operator's changes, not fall back to the table the
            // window opened with.
            QTest::keyClick(openEditor(tone16()), Qt::Key_Return);
            button(tone16(), "FromFileButton")->click();
            ToneSettings expected = SamplePortraitTable();
            expected.tones[3].v = 88;
            QVERIFY(sameTones(tone16()->toneBlock(), expected));
            QCOMPARE(cellText(tone16(), 4, 0), QStringLiteral("88"));
            // Tone 1 still shows its 28.5 and not the 11 that the broken file holds for it.
            QCOMPARE(cellText(tone16(), 2, 0), QStringLiteral("28") + qs(CurrentDecimalSeparator()) +
                                                    QStringLiteral("5"));
            QCOMPARE(state().defaultToneFile, before);
        });
        action(*form_, "ToneControl")->trigger();
        QVERIFY(script.leftOpen());
        QCOMPARE(prompts_->messages.size(), std::size_t{1});
        QCOMPARE(prompts_->messages[0].text, "Файл " + broken + " содержит ошибочные параметры");
        QCOMPARE(prompts_->messages[0].icon, PromptIcon::Warning);
    }

    void readFileNameFollowsUntilCancelled() {
        ToneSettings other = SamplePortraitTable();
        // One speed for every tone, unlike the sample table, so that one cell is enough to see
        // that the file was taken over.
        for (auto& tone : other.tones) tone.v = 60;
        const std::string first = writeTable("Первый.tn", other, ToneFileKind::SixteenTones);
        const std::string second = writeTable("Второй.tn", other, ToneFileKind::SixteenTones);
        const std::string before = state().defaultToneFile;
        QVERIFY(!before.empty());
        // One answer for each dialog in the order they open: the first file is read, the save is
        // cancelled, the second file is read. Changing the order of the clicks below means
        // changing this list too.
        prompts_->files = {first, std::nullopt, second};
        ModalScript script([&](QWidget*) {
            button(tone16(), "FromFileButton")->click();
            QCOMPARE(state().defaultToneFile, first);  // at once, while shown
            QVERIFY(sameTones(tone16()->toneBlock(), other));
            QCOMPARE(cellText(tone16(), 1, 0), QStringLiteral("60"));
            button(tone16(), "ToFileButton")->click();  // save dialog cancelled
            QCOMPARE(state().defaultToneFile, first);
            button(tone16(), "FromFileButton")->click();
            QCOMPARE(state().defaultToneFile, second);
            button(tone16(), "EscBotton")->click();
        });
        action(*form_, "ToneControl")->trigger();
        QVERIFY(!script.leftOpen());
        // The name was changed twice while the window was open, and cancelling has to bring back
        // the one from before it opened, together with the old table.
        QCOMPARE(state().defaultToneFile, before);
        QVERIFY(sameTones(state().toneSettings, SamplePortraitTable()));
        QVERIFY(prompts_->messages.empty());
    }

    // --- the two-tone editor ----------------------------------------------

    void twoToneLayoutAndDeviceCodes() {
        PickTextPicture();
        state().toneSettings = SamplePortraitTable();  // a sixteen-tone table in use
        const std::string before = state().defaultToneFile;
        ModalScript script([this](QWidget*) {
            TTone2* w = tone2();
            // It shows the black and white speeds of the table in use.
            QCOMPARE(BlackVEdit(w)->text(), QStringLiteral("20"));
            QCOMPARE(WhiteVEdit(w)->text(), qs("147" + CurrentDecimalSeparator() + "5"));
            typeIntoField(BlackVEdit(w), QStringLiteral("100"));
            // Calls the handler for leaving the field directly, so the step does not depend on the
            // focus moving, which needs an active window.
            w->VEditExit(BlackVEdit(w));
            WhiteVEdit(w)->setFocus();
            typeIntoField(WhiteVEdit(w), QStringLiteral("150"));
            button(w, "Ok")->click();  // the field still being typed in counts
        });
        action(*form_, "ToneControl")->trigger();
        QVERIFY(!script.leftOpen());
        QVERIFY(prompts_->messages.empty());
        const ToneSettings& block = state().toneSettings;
        // Accepting rebuilds the whole table. Tones 0 to 14 become the black speed with P 0, so
        // nothing is left of the fourteen middle tones the portrait table had; tone 15 alone gets
        // the white speed and P 50.
        for (int i = 0; i < 15; ++i) {
            QCOMPARE(block.tones[i].v, 100.0);
            QCOMPARE(block.tones[i].p, 0.0);
            QCOMPARE(block.deviceTones[i], (DeviceTone{345, 0, 8}));
        }
        QCOMPARE(block.tones[15].v, 150.0);
        QCOMPARE(block.tones[15].p, 50.0);
        QCOMPARE(block.deviceTones[15], (DeviceTone{230, 115, 18}));
        QCOMPARE(state().toneTableReady, (std::array<bool, 2>{false, true}));
        QCOMPARE(state().defaultToneFile, before);  // the two-tone editor leaves it alone
    }

    void twoToneTyping_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("red");
        QTest::addColumn<double>("stored");
        QTest::addColumn<QString>("shown");
        // Stricter than the grid, which stores a 0 and marks it red. Here a number outside the
        // limits is refused like letters, and leaving the field brings back 100.
        QTest::newRow("0 is not a speed") << "0" << true << 100.0 << "100";
        QTest::newRow("151 is above the limit") << "151" << true << 100.0 << "100";
        QTest::newRow("letters") << "1x" << true << 100.0 << "100";
        QTest::newRow("a negative speed") << "-20" << true << 100.0 << "100";
        QTest::newRow("150 is the limit") << "150" << false << 150.0 << "150";
        // Below 1 but still above 0, so the field accepts it.
        QTest::newRow("a small speed is kept") << "0.6" << false << 0.6
                                               << "0" + qs(CurrentDecimalSeparator()) + "6";
    }

    void twoToneTyping() {
        QFETCH(QString, typed);
        QFETCH(bool, red);
        QFETCH(double, stored);
        QFETCH(QString, shown);
        PickTextPicture();
        state().toneSettings = SampleTextTable();
        ModalScript script([&](QWidget*) {
            TTone2* w = tone2();
            QVERIFY(!BlackVEdit(w)->font().bold());
            QVERIFY(!isRed(BlackVEdit(w)));
            typeIntoField(BlackVEdit(w), typed);
            QVERIFY(BlackVEdit(w)->font().bold());
            // The colour is checked before VEditExit(), because a refused entry loses it when the
            // old speed is put back.
            QCOMPARE(isRed(BlackVEdit(w)), red);
            w->VEditExit(BlackVEdit(w));
            QCOMPARE(w->toneBlock().tones[0].v, stored);
            QCOMPARE(BlackVEdit(w)->text(), shown);
            QVERIFY(!BlackVEdit(w)->font().bold());
            // Leaving the black field must not touch the white one.
            QCOMPARE(WhiteVEdit(w)->text(), QStringLiteral("150"));
        });
        action(*form_, "ToneControl")->trigger();
        QVERIFY(script.ran());
        QCOMPARE(state().toneSettings.tones[0].v, 100.0);  // cancelled
    }

    void twoToneRefusals_data() {
        QTest::addColumn<double>("black");
        QTest::addColumn<double>("white");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("message");
        const QString invalid = QString::fromUtf8(kInvalidToneTableText);
        // A speed of 0 cannot be typed into these fields, so it has to come from the table the
        // editor opens with.
        QTest::newRow("zero-filled table, Использовать") << 0.0 << 0.0 << "Ok" << invalid;
        QTest::newRow("zero-filled table, Записать в файл") << 0.0 << 0.0 << "ToFileButton"
                                                            << invalid;
        // 0.52 passes the limits and fails later, in the conversion. The message therefore names
        // the black or white tone instead of using the general text.
        QTest::newRow("too slow black, Использовать")
            << 0.52 << 150.0 << "Ok" << QStringLiteral("Ошибка установки v (код 2) для черного тона");
        QTest::newRow("too slow white, Записать в файл")
            << 100.0 << 0.52 << "ToFileButton"
            << QStringLiteral("Ошибка установки v (код 2) для белого тона");
    }

    void twoToneRefusals() {
        QFETCH(double, black);
        QFETCH(double, white);
        QFETCH(QString, button);
        QFETCH(QString, message);
        PickTextPicture();
        state().toneTableReady = {true, false};
        // Tones 1 to 14 stay zero-filled. The rows differ in the black and white speeds alone, the
        // two values this editor shows.
        state().toneSettings = ToneSettings{};
        state().toneSettings.tones[0].v = black;
        state().toneSettings.tones[15].v = white;
        const std::string target = parameters("written.tnt");
        prompts_->files.push_back(target);
        ModalScript script([&](QWidget*) {
            // Only the rows with a zero table check the colour. Both fields have to be red from
            // the start, before anything has been typed.
            if (black == 0.0) {
                QCOMPARE(BlackVEdit(tone2())->text(), QStringLiteral("0"));
                QVERIFY(isRed(BlackVEdit(tone2())));
                QVERIFY(isRed(WhiteVEdit(tone2())));
            }
            tone2()->findChild<QPushButton*>(button)->click();
        });
        action(*form_, "ToneControl")->trigger();
        QVERIFY(script.leftOpen());
        QCOMPARE(prompts_->messages.size(), std::size_t{1});
        QCOMPARE(qs(prompts_->messages[0].text), message);
        QCOMPARE(prompts_->messages[0].icon, PromptIcon::Error);
        QVERIFY(prompts_->dialogs.empty());
        QVERIFY(!std::filesystem::exists(target));
        // Still the flags set above; accepting would have turned them into {false, true}.
        QCOMPARE(state().toneTableReady, (std::array<bool, 2>{true, false}));
    }

    void twoToneFileButtons() {
        PickTextPicture();
        state().toneSettings = SampleTextTable();
        const std::string target = parameters("Надпись.tnt");
        // The black section has a valid speed of 80, but the rest is absent. If the reading stored
        // tones as it found them, the field would show 80 instead of 100.
        const std::string broken = tree_->dir().write(
            "Parameters/broken.tnt", "[ver]\r\nver=Zazaze tone16 ver 3.0\r\n[GRAY_0]\r\nv=80\r\n");
        // A sixteen-tone file reads too: only its black and white speeds count.
        const std::string portrait = parameters(kSamplePortraitFile);
        // Used up in order by the two reads and the save: the broken file leaves 100, the portrait
        // file gives 20 and 147.5, and those two are written to the target.
        prompts_->files = {broken, portrait, target};
        const std::string before = state().defaultToneFile;
        ModalScript script([&](QWidget*) {
            TTone2* w = tone2();
            button(w, "FromFileButton")->click();  // broken: nothing changes
            QCOMPARE(w->toneBlock().tones[0].v, 100.0);
            QCOMPARE(BlackVEdit(w)->text(), QStringLiteral("100"));
            button(w, "FromFileButton")->click();
            QCOMPARE(BlackVEdit(w)->text(), QStringLiteral("20"));
            QCOMPARE(WhiteVEdit(w)->text(), qs("147" + CurrentDecimalSeparator() + "5"));
            button(w, "ToFileButton")->click();
        });
        action(*form_, "ToneControl")->trigger();
        QVERIFY(!script.leftOpen());
        QCOMPARE(prompts_->messages.size(), std::size_t{1});
        QCOMPARE(prompts_->messages[0].text, "Файл " + broken + " содержит ошибочные параметры");
        QCOMPARE(prompts_->dialogs.size(), std::size_t{3});
        QCOMPARE(prompts_->dialogs[2].kind, ShownFileDialog::Kind::Save);
        QCOMPARE(prompts_->dialogs[2].choice.defaultSuffix, std::string("tnt"));
        ToneSettings readBack;
        QVERIFY(ReadToneTableFile(target, ToneFileKind::TwoTones, readBack, nullptr));
        // What is saved is the two-tone table built from the two fields, not the sixteen tones of
        // the file they were read from.
        QVERIFY(sameTones(readBack, MakeTwoToneTable(20, 147.5)));
        QVERIFY(sameTones(state().toneSettings, MakeTwoToneTable(20, 147.5)));
        QCOMPARE(state().toneTableReady, (std::array<bool, 2>{false, true}));
        // One file was read and another written, yet the default name stays: only the sixteen-tone
        // editor changes it.
        QCOMPARE(state().defaultToneFile, before);
    }

    // --- the main window's commands and the ready flags --------------------

    void toneCommands_data() {
        QTest::addColumn<int>("pictureType");
        QTest::addColumn<bool>("fromFile");
        QTest::addColumn<QString>("file");    // the open dialog's answer; empty: cancelled
        QTest::addColumn<bool>("accept");     // "Использовать" in the editor, if shown
        QTest::addColumn<bool>("shown");      // the editor appears
        QTest::addColumn<bool>("portraitReady");
        QTest::addColumn<bool>("textReady");
        QTest::addColumn<bool>("nameChanged");
        QTest::addColumn<int>("messages");
        // Copied into int variables because the pictureType column is declared as int and QTest
        // checks the type of each value.
        const int portrait = kPortraitPicture, text = kTextPicture;
        // Every row starts with both flags clear.
        QTest::newRow("portrait, settings, used") << portrait << false << "" << true << true << true
                                                  << false << false << 0;
        QTest::newRow("portrait, settings, cancelled") << portrait << false << "" << false << true
                                                       << false << false << false << 0;
        QTest::newRow("text, settings, used") << text << false << "" << true << true << false
                                              << true << false << 0;
        QTest::newRow("text, settings, cancelled") << text << false << "" << false << true << false
                                                   << false << false << 0;
        QTest::newRow("portrait, from file, dialog cancelled")
            << portrait << true << "" << true << false << false << false << false << 0;
        QTest::newRow("text, from file, dialog cancelled")
            << text << true << "" << true << false << false << false << false << 0;
        // The sixteen-tone case is the one where accepting also keeps the file name. The text row
        // below expects the same handover with the name unchanged.
        QTest::newRow("portrait, from file, used") << portrait << true << "Портрет1.tn" << true
                                                   << true << true << false << true << 0;
        QTest::newRow("portrait, from file, cancelled in the editor")
            << portrait << true << "Портрет1.tn" << false << true << false << false << false << 0;
        QTest::newRow("text, from file, used") << text << true << "Текст1.tnt" << true << true
                                               << false << true << false << 0;
        // The reverse of what the two-tone editor allows: a two-tone file is not accepted for a
        // portrait. The reading fails before an editor is shown, so the operator gets one message
        // and no window.
        QTest::newRow("portrait, from a two-tone file: not read")
            << portrait << true << "Текст1.tnt" << true << false << false << false << false << 1;
        QTest::newRow("portrait, from a missing file: not read")
            << portrait << true << "nothing.tn" << true << false << false << false << false << 1;
    }

    void toneCommands() {
        QFETCH(int, pictureType);
        QFETCH(bool, fromFile);
        QFETCH(QString, file);
        QFETCH(bool, accept);
        QFETCH(bool, shown);
        QFETCH(bool, portraitReady);
        QFETCH(bool, textReady);
        QFETCH(bool, nameChanged);
        QFETCH(int, messages);
        // A text table in the sample files path differs from the portrait one.
        SampleToneFilesInTree();
        if (pictureType == kTextPicture) PickTextPicture();
        // Clears the flag that start-up had set, so a flag found true at the end was set by the
        // command itself.
        state().toneTableReady = {false, false};
        // A name that no row uses, so both an unwanted change and a missing one can be seen.
        state().defaultToneFile = "/somewhere/else.tn";
        const ToneSettings before = state().toneSettings;
        const std::string path = parameters(file.toStdString());
        // With nothing queued the open dialog counts as cancelled, which is what an empty file
        // column stands for.
        if (!file.isEmpty()) prompts_->files.push_back(path);
        ModalScript script([&](QWidget* modal) {
            // Both editors use the same object names for these buttons, so one script serves both
            // picture types.
            auto* ok = modal->findChild<QPushButton*>(QStringLiteral("Ok"));
            auto* esc = modal->findChild<QPushButton*>(QStringLiteral("EscBotton"));
            (accept ? ok : esc)->click();
        });
        (fromFile ? action(*form_, "ToneFromFile") : action(*form_, "ToneControl"))->trigger();
        // Some rows expect no editor at all. The script then ends with the function, without
        // having run.
        QCOMPARE(script.ran(), shown);
        QVERIFY(!script.leftOpen());
        QCOMPARE(state().toneTableReady, (std::array<bool, 2>{portraitReady, textReady}));
        QCOMPARE(state().defaultToneFile, nameChanged ? path : std::string("/somewhere/else.tn"));
        QCOMPARE(static_cast<int>(prompts_->messages.size()), messages);
        if (fromFile) {
            QCOMPARE(prompts_->dialogs.size(), std::size_t{1});
            QCOMPARE(prompts_->dialogs[0].choice.filter,
                     ToneOpenChoice(pictureType == kTextPicture ? ToneFileKind::TwoTones
                                                                : ToneFileKind::SixteenTones,
                                    ToneFolder(tree_->bin()))
                         .filter);
        }
        if (!(portraitReady || textReady)) {
            // Nothing handed over: the main window's table is as it was.
            QVERIFY(sameTones(state().toneSettings, before));
        } else if (textReady) {
            // From a file the table must be the sample text table. From the settings command it is
            // built from the black and white speeds that were in use before, since the operator
            // typed nothing.
            QVERIFY(sameTones(state().toneSettings,
                              fromFile ? SampleTextTable()
                                       : MakeTwoToneTable(before.tones[0].v, before.tones[15].v)));
        }
    }

    void toneCommandsDoNothingWhileSending() {
        StandInJob job(*form_);
        QVERIFY(job.start());
        // Does nothing by itself, but it would close an editor that opened by mistake, so the test
        // would fail at the check below instead of hanging.
        ModalScript script([](QWidget*) {});
        // Called directly and not through the actions: trigger() does nothing on a disabled
        // action, and these methods' own check would not be reached.
        form_->editToneTable();
        form_->loadToneTableFromFile();
        QVERIFY(!script.ran());
        QVERIFY(prompts_->dialogs.empty());
        // Ends the job before cleanup() destroys the window it is attached to.
        QVERIFY(form_->jobController().breakOff(false));
    }

    // --- pictures -----------------------------------------------------------

    void screenshots() {
        const QString folder = qEnvironmentVariable("MELOTIR_SCREENSHOTS");
        if (!folder.isEmpty()) QDir().mkpath(folder);
        // A failed check in here leaves just this lambda, but QTest still records the failure for
        // the test.
        auto save = [&](QWidget* widget, const QString& name) {
            QApplication::processEvents();
            const QPixmap picture = widget->grab();
            QVERIFY(!picture.isNull());
            if (!folder.isEmpty()) {
                QVERIFY(picture.save(folder + QLatin1Char('/') + name + QStringLiteral(".png")));
            }
        };
        {
            // Each script has a block of its own, so its timer is gone before the next editor
            // opens.
            ModalScript script([&](QWidget*) { save(tone16(), QStringLiteral("tone16_valid")); });
            action(*form_, "ToneControl")->trigger();
            QVERIFY(script.ran());
        }
        {
            // Collects the reasons for red in one picture: a speed of 0, a P other than 0 on the
            // black tone, a P above 100 and a white speed that reads 150 but is slightly more.
            ToneSettings block = SamplePortraitTable();
            block.tones[2].v = 0;
            block.tones[0].p = 5;
            block.tones[9].p = 120;
            block.tones[15].v = 150.0004;
            state().toneSettings = block;
            ModalScript script([&](QWidget*) {
                // Left open on purpose, so that the picture also shows a red cell editor with text
                // that is not a number.
                QVERIFY(typeIntoCell(tone16(), 6, 0, QStringLiteral("15x")));
                save(tone16(), QStringLiteral("tone16_red"));
            });
            action(*form_, "ToneControl")->trigger();
            QVERIFY(script.ran());
        }
        PickTextPicture();
        state().toneSettings = SampleTextTable();
        {
            ModalScript script([&](QWidget*) { save(tone2(), QStringLiteral("tone2_valid")); });
            action(*form_, "ToneControl")->trigger();
            QVERIFY(script.ran());
        }
        // Black is red from the table itself, since 0 cannot be typed. White starts at the valid
        // 150 and turns red through the typing below.
        state().toneSettings = MakeTwoToneTable(0, 150);
        {
            ModalScript script([&](QWidget*) {
                // The field is not left before the picture is taken, because leaving it would put
                // 150 back and remove the red.
                typeIntoField(WhiteVEdit(tone2()), QStringLiteral("151"));
                save(tone2(), QStringLiteral("tone2_red"));
            });
            action(*form_, "ToneControl")->trigger();
            QVERIFY(script.ran());
        }
    }

private:
    void PickTextPicture() {
        form_->switchPictureType();
        // The switch takes no target type, so this makes sure it ended on the text picture. A
        // failure returns from this helper alone and the calling test goes on, with the failure
        // recorded.
        QCOMPARE(state().pictureType, static_cast<int>(kTextPicture));
    }

    void SampleToneFilesInTree() {
        // Writes into the tree of the present test, so it has to be called again in each data row
        // that needs the files.
        QVERIFY(WriteSampleToneFiles(tree_->root(), nullptr));
    }
};

// Supplies main() with a QApplication. The moc include after it is needed because the Q_OBJECT
// class is defined in a source file and not in a header.
QTEST_MAIN(ToneEditorsTest)
#include "tst_tone_editors.moc"
