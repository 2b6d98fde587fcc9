#pragma once
// Opens the station's main window for an end-to-end test: no intro, 1400×900, shown; the messages it
// would show are collected instead of popping up, and its questions are collected and answered.

#include "app/ui/vnt_main.h"

#include <QStringList>

#include <memory>

namespace vnt::test {

// `questions` may be null (questions are then only answered); `answer` null means every answer is "no".
inline std::unique_ptr<TForm_VNT_Main> openStationWindow(QStringList *messages, QStringList *questions = nullptr,
                                                         const bool *answer = nullptr)
{
    StartOptions o;
    o.intro = false;
    auto w = std::make_unique<TForm_VNT_Main>(o);
    w->setMessageSink([messages](const QString &t) { *messages << t; });
    w->setQuestionSink([questions, answer](const QString &t) {
        if (questions)
            *questions << t;
        return answer ? *answer : false;
    });
    w->resize(1400, 900);
    w->show();
    return w;
}

} // namespace vnt::test
