#pragma once
// Seam for the kit's modal boxes. While a responder is installed, exec() of a
// message, yes/no or password box shows the box without a modal loop and asks
// the responder for the answer. Used by automated runs; nothing is installed
// in the monitor itself.

#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <memory>

class QDialog;

class BoxResponder {
public:
    // Returned by a responder that submitted a password entry into the box
    // itself; the box's own checks then decide how it ends.
    static constexpr int Submitted = -1000;

    virtual ~BoxResponder();

    // kind: the box's class name ("WarnBox", "ChooseBox", "ModifyTimeWidget",
    // "ChooseCaliNumWidget", "PasswordBox", "PasswordDialog"); text: its
    // message (empty for password boxes). Returns the box's result.
    virtual int answer(QDialog* box, const QString& kind, const QString& text) = 0;

    static BoxResponder* installed();
    // Installs a responder (null removes it); returns the previous one.
    static std::unique_ptr<BoxResponder> install(std::unique_ptr<BoxResponder> responder);

    // exec() through the installed responder: shows the box, asks, and ends
    // the box with the answer unless it closed itself already.
    static int run(QDialog* box, const QString& kind, const QString& text);
};

// A responder that answers from a script, in order. A prompt the script does
// not expect is reported through onUnexpected and answered with 0 (no).
class ScriptedBoxResponder : public BoxResponder {
public:
    // The next prompt must be a box of this kind (and, when given, its text
    // must contain textPart); it ends with result.
    ScriptedBoxResponder& expect(const QString& kind, int result, const QString& textPart = QString());
    // The next prompt must be a password box of this kind; entry is typed
    // into it and submitted.
    ScriptedBoxResponder& expectEntry(const QString& kind, const QString& entry);

    int answer(QDialog* box, const QString& kind, const QString& text) override;

    QStringList prompts() const { return prompts_; }  // "kind: text" of every prompt
    int remaining() const { return int(steps_.size()); }

    std::function<void(const QString& message)> onUnexpected;

private:
    struct Step {
        QString kind;
        int result = 0;
        QString textPart;
        bool entry = false;
        QString entryText;
    };
    std::deque<Step> steps_;
    QStringList prompts_;
};
