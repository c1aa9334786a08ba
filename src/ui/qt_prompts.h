/*
 * Answers the OperatorPrompts calls with modal Qt dialogs, opened over whichever parent widget was
 * set last.
 */
#pragma once
// The operator's prompts as Qt message boxes and file dialogs.

#include <QPointer>
#include <QWidget>

#include "common/operator_prompts.h"

namespace melotir {

class QtOperatorPrompts final : public OperatorPrompts {
public:
    explicit QtOperatorPrompts(QWidget* parent = nullptr) : parent_(parent) {}
    void setParent(QWidget* parent) { parent_ = parent; }

    PromptAnswer message(const std::string& text, const std::string& caption, PromptIcon icon,
                         PromptButtons buttons) override;
    std::optional<std::string> chooseOpenFile(const FileChoice& choice) override;
    std::optional<std::string> chooseSaveFile(const FileChoice& choice) override;
    std::optional<std::string> chooseFolder(const std::string& caption,
                                            const std::string& folder) override;

private:
    // Does not own the widget. It turns null when the widget is destroyed, so a later prompt opens
    // without a parent instead of using a dangling pointer.
    QPointer<QWidget> parent_;
};

}  // namespace melotir
