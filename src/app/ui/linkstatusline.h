#pragma once
// Shows the running exchange's source and freshness in a label, refreshed a few times a second
// while the exchange runs, and clears it when the exchange stops.

#include "app/linkstatus.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>

class QLabel;
class QTimer;

namespace vnt {

class LinkStatusLine : public QObject
{
    Q_OBJECT
public:
    LinkStatusLine(QLabel *label, QObject *parent);

    void start(const QString &source, int baud);
    void answered();
    void stop();
    bool running() const { return m_state.running(); }
    void refresh();

private:
    QPointer<QLabel> m_label;
    QTimer *m_timer;
    QElapsedTimer m_clock;
    LinkFreshness m_state;
};

} // namespace vnt
