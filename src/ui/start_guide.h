#pragma once
// What the empty picture area says before any picture is open: what to do
// first, with the first steps one click away: "Открыть изображение",
// "Подготовить фотографию", and the sample pictures of the program's
// Pictures folder, each with a small view of itself.

#include <QFrame>
#include <QString>

#include <functional>
#include <string>
#include <vector>

class QLabel;

namespace melotir {

class StartGuide final : public QFrame {
    Q_OBJECT
public:
    struct Steps {
        std::function<void()> openPicture;
        std::function<void()> preparePhoto;
        std::function<void(const std::string& path)> openSample;
        // Whether the guide is wanted now (no picture, nothing being sent);
        // asked whenever the program is idle.
        std::function<bool()> wanted;
        // Whether the commands behind the buttons can be used now.
        std::function<bool()> usable;
    };

    // Lies centred over `area` (the picture area), below `keepClear` when
    // that is shown. The samples are the bitmaps of `picturesFolder`.
    StartGuide(QWidget* area, QWidget* keepClear, const std::string& picturesFolder, Steps steps);

    // The sample pictures offered, by their paths.
    const std::vector<std::string>& samples() const { return samples_; }

    // Shows or hides the guide as `wanted` says, and places it.
    void follow();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();

    QWidget* area_;
    QWidget* keepClear_;
    Steps steps_;
    std::vector<std::string> samples_;
};

// The bitmaps of `folder` the guide offers, sorted by name: at most `limit`.
std::vector<std::string> SamplePictures(const std::string& folder, int limit);

}  // namespace melotir
