#pragma once
// HandOver: run a short function on the thread of `target` (the GUI thread) and wait until it
// has run. This is the only way a worker thread reads the main window's settings or delivers
// results; it needs no locks because the function runs while the worker waits.
//
// A worker must not hand over to a target that may already be destroyed: keep the target in a
// QPointer and check it, or hand over to an object that outlives the worker.

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThread>

#include <utility>

namespace vnt {

// Returns false when the target is gone (nothing was run).
template <typename Fn>
bool handOver(QObject *target, Fn &&fn)
{
    if (!target)
        return false;
    if (QThread::currentThread() == target->thread()) {
        fn();
        return true;
    }
    return QMetaObject::invokeMethod(target, std::forward<Fn>(fn), Qt::BlockingQueuedConnection);
}

} // namespace vnt
