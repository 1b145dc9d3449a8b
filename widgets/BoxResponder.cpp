/*
 * Lets code answer dialogs in place of a user. run() shows a box without a modal loop, passes it
 * to the installed responder and returns the result the box ends with. The scripted responder
 * takes its answers from a queue of steps, one per prompt.
 */
#include "widgets/BoxResponder.h"

#include "widgets/PasswordBox.h"

#include <QDebug>
#include <QDialog>

namespace {
std::unique_ptr<BoxResponder>& slot()
{
    // A local static is created on first use, so the order in which other statics start does not
    // matter.
    static std::unique_ptr<BoxResponder> responder;
    return responder;
}
} // namespace

BoxResponder::~BoxResponder() = default;

BoxResponder* BoxResponder::installed()
{
    return slot().get();
}

std::unique_ptr<BoxResponder> BoxResponder::install(std::unique_ptr<BoxResponder> responder)
{
    auto previous = std::move(slot());
    slot() = std::move(responder);
    return previous;
}

int BoxResponder::run(QDialog* box, const QString& kind, const QString& text)
{
    BoxResponder* responder = installed();
    // Clears the result of an earlier run of the same box.
    box->setResult(0);
    box->show();
    const int result = responder ? responder->answer(box, kind, text) : 0;
    // A box that closed itself keeps its own result. One still open after Submitted did not close
    // on the entry and ends with 0.
    if (box->isVisible())
        box->done(result == Submitted ? 0 : result);
    return box->result();
}

ScriptedBoxResponder& ScriptedBoxResponder::expect(const QString& kind, int result, const QString& textPart)
{
    Step s;
    s.kind = kind;
    s.result = result;
    s.textPart = textPart;
    steps_.push_back(s);
    return *this;
}

ScriptedBoxResponder& ScriptedBoxResponder::expectEntry(const QString& kind, const QString& entry)
{
    Step s;
    s.kind = kind;
    s.entry = true;
    s.entryText = entry;
    steps_.push_back(s);
    return *this;
}

int ScriptedBoxResponder::answer(QDialog* box, const QString& kind, const QString& text)
{
    prompts_ << kind + QStringLiteral(": ") + text;
    auto unexpected = [this](const QString& message) {
        if (onUnexpected)
            onUnexpected(message);
        else
            qCritical() << message;
        return 0;
    };
    if (steps_.empty())
        return unexpected(QStringLiteral("unexpected prompt: %1: %2").arg(kind, text));
    // The step is used up even when the checks below reject the prompt, so the next prompt meets
    // the next step.
    const Step step = steps_.front();
    steps_.pop_front();
    if (step.kind != kind)
        return unexpected(QStringLiteral("expected a %1, got %2: %3").arg(step.kind, kind, text));
    if (!step.textPart.isEmpty() && !text.contains(step.textPart))
        return unexpected(QStringLiteral("%1 text \"%2\" lacks \"%3\"").arg(kind, text, step.textPart));
    if (!step.entry)
        return step.result;
    auto* passwordBox = dynamic_cast<PasswordBox*>(box);
    if (!passwordBox)
        return unexpected(QStringLiteral("%1 takes no password entry").arg(kind));
    passwordBox->submitEntry(step.entryText);
    return Submitted;
}
