#pragma once
// What the two tone editors share: the row of four buttons along their
// bottom edge, and captions shrunk to fit the fixed sizes of their design.

#include <QDialog>
#include <QFont>
#include <QPushButton>
#include <QString>

namespace melotir {

// A caption that does not fit the platform's font gets a smaller one rather
// than being cut off.
QFont FittingFont(QFont font, const QString& text, int room);

// One of the four buttons, `index` 0..3 from the left, evenly spaced across
// the dialog's width at height `top`.
QPushButton* MakeToneEditorButton(QDialog* dialog, const char* name, const QString& caption,
                                  int index, int buttonWidth, int top);

// "Отмена", "Прочитать из файла", "Записать в файл", "Использовать", wired to
// the editor's handlers.
template <class Editor>
void BuildToneEditorButtons(Editor* editor, int buttonWidth, int top) {
    editor->EscBotton = MakeToneEditorButton(editor, "EscBotton", QStringLiteral("Отмена"), 0, buttonWidth, top);
    editor->FromFileButton = MakeToneEditorButton(editor, "FromFileButton",
                                                  QStringLiteral("Прочитать из файла"), 1, buttonWidth, top);
    editor->ToFileButton = MakeToneEditorButton(editor, "ToFileButton", QStringLiteral("Записать в файл"),
                                                2, buttonWidth, top);
    editor->Ok = MakeToneEditorButton(editor, "Ok", QStringLiteral("Использовать"), 3, buttonWidth, top);
    QObject::connect(editor->EscBotton, &QPushButton::clicked, editor, &QDialog::reject);
    QObject::connect(editor->FromFileButton, &QPushButton::clicked, editor,
                     [editor] { editor->FromFileButtonClick(); });
    QObject::connect(editor->ToFileButton, &QPushButton::clicked, editor,
                     [editor] { editor->ToFileButtonClick(); });
    QObject::connect(editor->Ok, &QPushButton::clicked, editor, [editor] { editor->OkClick(); });
}

}  // namespace melotir
