/*
 * Drives a LinkFreshness from one QElapsedTimer started at construction, so every time stamp
 * shares one base. A 250 ms timer redraws the label while the exchange runs. A deleted label is
 * skipped through the QPointer.
 */
#include "app/ui/linkstatusline.h"

#include <QLabel>
#include <QTimer>

namespace vnt {

LinkStatusLine::LinkStatusLine(QLabel *label, QObject *parent) : QObject(parent), m_label(label)
{
    m_timer = new QTimer(this);
    m_timer->setInterval(250);
    connect(m_timer, &QTimer::timeout, this, &LinkStatusLine::refresh);
    m_clock.start();
}

void LinkStatusLine::start(const QString &source, int baud)
{
    m_state.start(source, baud, m_clock.elapsed());
    m_timer->start();
    refresh();
}

void LinkStatusLine::answered()
{
    // Answers outside a running exchange are ignored, so the count stays as it was.
    if (!m_state.running())
        return;
    m_state.answered(m_clock.elapsed());
    refresh();
}

void LinkStatusLine::stop()
{
    if (!m_state.running())
        return;
    m_state.stop();
    m_timer->stop();
    if (m_label)
        m_label->clear();
}

void LinkStatusLine::refresh()
{
    if (m_label && m_state.running())
        m_label->setText(m_state.text(m_clock.elapsed()));
}

} // namespace vnt
