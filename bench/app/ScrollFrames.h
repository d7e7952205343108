#pragma once

// Scrolling a list one step a frame and timing each frame's work on the GUI thread, for the list
// screens' benchmarks.
//
// The step is taken when the window starts its frame (its update request), as a fling's animation
// would move the list, so a frame's work is everything the list costs to show that step: the rows
// made or reused by the move and their bindings, the list's layout (polish), the scene graph's
// sync, the render and the swap. Time between frames (waiting for the display, a timer or a page)
// is not work. The slowest frame is also given in its parts, to tell what made it slow.
//
// Beside the frame work, the processor time a frame: the process's (every thread, the software
// rasteriser's and the picture readers' included) and the GUI thread's, from the first frame's
// request to the last frame's swap, over the frames. Unlike the frame work, which is wall time,
// it hardly moves when other programs load the machine.
//
// With QSG_RENDER_LOOP=basic the window renders on the GUI thread, as the measure needs.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QList>
#include <QObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <numeric>

struct FrameParts
{
    double stepMs = 0; // the move: rows made or reused, their bindings
    double polishMs = 0; // the list's layout and the other items' polish
    double renderMs = 0; // sync and render
    double swapMs = 0;
    double totalMs() const { return stepMs + polishMs + renderMs + swapMs; }
};

struct FrameFigures
{
    int frames = 0;
    int rows = 0;
    double scrolled = 0; // design units the list was moved, all frames together
    double processorMsPerFrame = 0; // every thread of the process
    double guiThreadMsPerFrame = 0;
    double totalMs = 0; // from the first frame to the last, idle time included
    double meanWorkMs = 0;
    double p99WorkMs = 0;
    double slowestWorkMs = 0;
    // The list's own share of a frame (step and polish), apart from drawing it (render and swap):
    // under a software renderer the drawing dominates and does not depend on the rows' code.
    double meanListMs = 0;
    double p99ListMs = 0;
    double slowestListMs = 0;
    int slowestListFrame = -1; // which frame, from the first
    double meanDrawMs = 0;
    double p99DrawMs = 0;
    double meanIntervalMs = 0; // between two swaps
    double p99IntervalMs = 0;
    double slowestIntervalMs = 0;
    FrameParts slowest;
};

// The value that `share` of the values do not exceed (nearest rank); 0 for none.
inline double percentile(QList<double> values, double share)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto rank = qsizetype(std::ceil(share * values.size()));
    return values.at(std::clamp<qsizetype>(rank - 1, 0, values.size() - 1));
}

// Processor time in ms on `clock` (CLOCK_PROCESS_CPUTIME_ID or CLOCK_THREAD_CPUTIME_ID).
inline double processorMs(clockid_t clock)
{
    timespec now {};
    clock_gettime(clock, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// Moves `list` down `step` units a frame from its top. At its end, `more()` (if given) says
// whether rows are still to come: the list then waits for them, frames still drawn and measured.
// With a `distance` (> 0), the scroll ends with the frame that has moved the list that far (the
// last step cut to fit), so that lists of different content scroll the same frames; a list that
// ends before, with no more rows to come, shows it in `scrolled`.
inline FrameFigures scrollFrames(QQuickWindow *window, QQuickItem *list, qreal step,
                                 const std::function<bool()> &more = {}, qreal distance = 0)
{
    struct Clock : QObject
    {
        QElapsedTimer clock;
        std::function<void()> onFrameStart;
        qint64 start = -1;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::UpdateRequest) {
                start = clock.nsecsElapsed();
                onFrameStart();
            }
            return false;
        }
    };

    const auto liveEnd = [list] {
        return list->property("contentHeight").toReal() + list->property("originY").toReal() - list->height() +
            list->property("bottomMargin").toReal();
    };
    QMetaObject::invokeMethod(list, "positionViewAtBeginning");
    QTest::qWait(300);

    FrameFigures figures;
    QList<FrameParts> frames;
    QList<qint64> swaps;
    FrameParts parts;
    qint64 stepEnd = -1, animated = -1, rendered = -1;
    double processorEnd = -1, guiThreadEnd = -1;
    bool stepTaken = false;
    bool finished = false;
    bool distanceDone = false; // this frame's step reached `distance`: the last frame
    qreal moved = 0;
    Clock clock;
    clock.onFrameStart = [&] {
        if (stepTaken || finished)
            return;
        stepTaken = true;
        const qreal y = list->property("contentY").toReal();
        const qreal end = liveEnd();
        if (y >= end - 0.5) {
            // Frames go on while the next page comes.
            if (!more || !more())
                finished = true;
        } else {
            const qreal move = std::min({step, end - y, distance > 0 ? distance - moved : step});
            list->setProperty("contentY", y + move);
            moved += move;
            distanceDone = distance > 0 && moved >= distance - 0.5;
        }
        stepEnd = clock.clock.nsecsElapsed();
    };
    const auto c1 = QObject::connect(
        window, &QQuickWindow::afterAnimating, window, [&] { animated = clock.clock.nsecsElapsed(); },
        Qt::DirectConnection);
    const auto c2 = QObject::connect(
        window, &QQuickWindow::afterRendering, window, [&] { rendered = clock.clock.nsecsElapsed(); },
        Qt::DirectConnection);
    const auto c3 = QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [&] {
            const qint64 now = clock.clock.nsecsElapsed();
            swaps << now;
            if (clock.start >= 0 && stepTaken && stepEnd >= clock.start && animated >= stepEnd &&
                rendered >= animated) {
                parts.stepMs = (stepEnd - clock.start) / 1e6;
                parts.polishMs = (animated - stepEnd) / 1e6;
                parts.renderMs = (rendered - animated) / 1e6;
                parts.swapMs = (now - rendered) / 1e6;
                frames << parts;
            }
            if (stepTaken && distanceDone)
                finished = true;
            stepTaken = false;
            clock.start = -1;
            if (!finished)
                window->update();
            else if (processorEnd < 0) {
                processorEnd = processorMs(CLOCK_PROCESS_CPUTIME_ID);
                guiThreadEnd = processorMs(CLOCK_THREAD_CPUTIME_ID);
            }
        },
        Qt::DirectConnection);
    window->installEventFilter(&clock);
    clock.clock.start();
    const double processorStart = processorMs(CLOCK_PROCESS_CPUTIME_ID);
    const double guiThreadStart = processorMs(CLOCK_THREAD_CPUTIME_ID);
    window->update();
    (void)QTest::qWaitFor([&] { return finished; }, 900000);
    if (processorEnd < 0) { // timed out
        processorEnd = processorMs(CLOCK_PROCESS_CPUTIME_ID);
        guiThreadEnd = processorMs(CLOCK_THREAD_CPUTIME_ID);
    }
    window->removeEventFilter(&clock);
    QObject::disconnect(c1);
    QObject::disconnect(c2);
    QObject::disconnect(c3);

    figures.frames = int(frames.size());
    figures.scrolled = moved;
    if (figures.frames > 0) {
        figures.processorMsPerFrame = (processorEnd - processorStart) / figures.frames;
        figures.guiThreadMsPerFrame = (guiThreadEnd - guiThreadStart) / figures.frames;
    }
    const auto mean = [](const QList<double> &values) {
        return values.isEmpty() ? 0.0 : std::accumulate(values.cbegin(), values.cend(), 0.0) / values.size();
    };
    QList<double> work, listWork, drawing, intervals;
    for (const FrameParts &frame : frames) {
        work << frame.totalMs();
        listWork << frame.stepMs + frame.polishMs;
        drawing << frame.renderMs + frame.swapMs;
        if (frame.stepMs + frame.polishMs > figures.slowestListMs) {
            figures.slowestListMs = frame.stepMs + frame.polishMs;
            figures.slowestListFrame = int(listWork.size()) - 1;
        }
        if (frame.totalMs() > figures.slowestWorkMs) {
            figures.slowestWorkMs = frame.totalMs();
            figures.slowest = frame;
        }
    }
    figures.meanWorkMs = mean(work);
    figures.p99WorkMs = percentile(work, 0.99);
    figures.meanListMs = mean(listWork);
    figures.p99ListMs = percentile(listWork, 0.99);
    figures.meanDrawMs = mean(drawing);
    figures.p99DrawMs = percentile(drawing, 0.99);
    for (int i = 1; i < swaps.size(); ++i)
        intervals << (swaps[i] - swaps[i - 1]) / 1e6;
    figures.meanIntervalMs = mean(intervals);
    figures.p99IntervalMs = percentile(intervals, 0.99);
    figures.slowestIntervalMs = intervals.isEmpty() ? 0 : *std::max_element(intervals.cbegin(), intervals.cend());
    figures.totalMs = swaps.size() > 1 ? (swaps.last() - swaps.first()) / 1e6 : 0;
    figures.rows = list->property("count").toInt();
    return figures;
}

// Two lines a list:
// "  name  frames N over D units  frame work mean M p99 P slowest S ms  processor C ms a frame (GUI thread G)  (xR ...)"
// "        slowest frame's parts; list's own work mean p99 slowest, drawing mean p99, frame interval mean p99 slowest"
inline void printFrames(const char *name, const FrameFigures &f, const FrameFigures *baseline)
{
    std::printf("  %-28s frames %5d over %6.0f units  frame work mean %5.2f p99 %6.2f slowest %6.2f ms"
                "  processor %5.2f ms a frame (GUI thread %5.2f)",
                name, f.frames, f.scrolled, f.meanWorkMs, f.p99WorkMs, f.slowestWorkMs, f.processorMsPerFrame,
                f.guiThreadMsPerFrame);
    if (baseline && baseline->meanWorkMs > 0 && baseline->p99WorkMs > 0 && baseline->slowestWorkMs > 0
        && baseline->processorMsPerFrame > 0 && baseline->guiThreadMsPerFrame > 0)
        std::printf("  (x%.2f mean, x%.2f p99, x%.2f slowest, x%.2f processor, x%.2f GUI thread; goal x1.10 and 8.3 ms)",
                    f.meanWorkMs / baseline->meanWorkMs, f.p99WorkMs / baseline->p99WorkMs,
                    f.slowestWorkMs / baseline->slowestWorkMs, f.processorMsPerFrame / baseline->processorMsPerFrame,
                    f.guiThreadMsPerFrame / baseline->guiThreadMsPerFrame);
    std::printf("\n  %-28s slowest frame: step %.2f, polish %.2f, render %.2f, swap %.2f ms; list (step+polish) mean %5.2f"
                " p99 %5.2f slowest %6.2f ms (frame %d)",
                "", f.slowest.stepMs, f.slowest.polishMs, f.slowest.renderMs, f.slowest.swapMs, f.meanListMs,
                f.p99ListMs, f.slowestListMs, f.slowestListFrame);
    if (baseline && baseline->meanListMs > 0 && baseline->p99ListMs > 0)
        std::printf(" (x%.2f mean, x%.2f p99)", f.meanListMs / baseline->meanListMs, f.p99ListMs / baseline->p99ListMs);
    std::printf(
        "; drawing (render+swap) mean %5.2f p99 %5.2f ms; frame interval mean %5.2f p99 %6.2f slowest %6.2f ms\n",
        f.meanDrawMs, f.p99DrawMs, f.meanIntervalMs, f.p99IntervalMs, f.slowestIntervalMs);
    std::fflush(stdout);
}
