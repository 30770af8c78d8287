/*
 * Exercises a queue that runs file writes on its own thread and hands their results back on the
 * message thread. A shared record notes which writes ran and which callbacks came, and a gate can
 * hold the queue's thread so that a test controls when the writes proceed. Callbacks arrive only
 * while a test pumps messages, which lets the tests look at the state between a write and its
 * answer. They cover order, destruction with writes pending, and a callback that destroys the
 * queue itself.
 */
#include "shell/FileReplacementQueue.h"

#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
    /** What the writes and their callbacks did, from either thread. */
    struct Record
    {
        // Guards the written list, which the queue's thread fills. The answered list is not
        // locked, as its callbacks are expected on the message thread.
        std::mutex lock;
        std::vector<int> written, answered;
        std::atomic<int> running { 0 }, mostAtOnce { 0 };
        bool answeredOnTheMessageThread = true;

        FileReplacementQueue::Write write (int index, juce::Result result)
        {
            // The write keeps a pointer to this record, so the record must outlive the queue; the
            // tests declare it first for that reason.
            return [this, index, result]
            {
                const auto now = ++running;
                mostAtOnce = std::max (mostAtOnce.load(), now);
                // The pause widens the window in which a second write could overlap and raise the
                // highest count above 1.
                juce::Thread::sleep (5);
                {
                    const std::lock_guard<std::mutex> guard (lock);
                    written.push_back (index);
                }
                --running;
                return result;
            };
        }

        FileReplacementQueue::Written answer (int index, juce::Result expected)
        {
            return [this, index, expected] (const juce::Result& result)
            {
                // Once false it stays false, so a single callback on the wrong thread is enough to
                // fail the test.
                answeredOnTheMessageThread = answeredOnTheMessageThread && juce::MessageManager::getInstance()->isThisTheMessageThread();
                EXPECT_EQ (result.getErrorMessage(), expected.getErrorMessage());
                answered.push_back (index);
            };
        }
    };

    /** A write that holds the queue's thread until opened (at the latest when the gate goes). */
    class Gate
    {
    public:
        ~Gate()     { open(); }
        void open() { opened->signal(); }

        FileReplacementQueue::Write write()
        {
            // The lambda shares ownership of the event, so it stays valid if the gate goes first.
            // The wait has a time limit, and the write reports success even when that runs out.
            return [event = opened] { event->wait (test::patienceMs); return juce::Result::ok(); };
        }

    private:
        // The event is a manual-reset one: once opened it stays open, so opening before the write
        // begins to wait works too.
        std::shared_ptr<juce::WaitableEvent> opened = std::make_shared<juce::WaitableEvent> (true);
    };
}

TEST (FileReplacementQueue, WritesRunOneAtATimeInOrderAndAnswerOnTheMessageThread)
{
    const juce::Result results[] = { juce::Result::ok(), juce::Result::fail ("Cannot write \"/x\": No space left on device"),
                                     juce::Result::ok(), juce::Result::fail ("Cannot write \"/y\": File too large"),
                                     juce::Result::ok() };
    Record record;
    FileReplacementQueue queue ("QueueTest");
    EXPECT_FALSE (queue.isBusy());

    for (int i = 0; i < 5; ++i)
        queue.enqueue (record.write (i, results[i]), record.answer (i, results[i]));

    EXPECT_TRUE (queue.isBusy());
    // The message loop has not run since the requests were made, so even a finished write cannot
    // have been answered yet.
    EXPECT_TRUE (record.answered.empty()) << "nothing is answered within the request";
    ASSERT_TRUE (test::pumpMessagesUntil ("the queue's thread", [&] { return record.answered.size() == 5; }));

    EXPECT_FALSE (queue.isBusy());
    EXPECT_EQ (record.written, std::vector<int> ({ 0, 1, 2, 3, 4 }));
    EXPECT_EQ (record.answered, std::vector<int> ({ 0, 1, 2, 3, 4 }));
    EXPECT_EQ (record.mostAtOnce.load(), 1) << "writes never overlap";
    EXPECT_TRUE (record.answeredOnTheMessageThread);

    // A queue that has been idle takes more, and a request without a callback is written too.
    queue.enqueue (record.write (5, juce::Result::ok()), {});
    queue.enqueue (record.write (6, juce::Result::ok()), record.answer (6, juce::Result::ok()));
    ASSERT_TRUE (test::pumpMessagesUntil ("the queue's thread", [&] { return ! queue.isBusy(); }));
    EXPECT_EQ (record.written.size(), 7u);
    EXPECT_EQ (record.answered.back(), 6);
}

TEST (FileReplacementQueue, DestructionWaitsForEveryWriteAskedAndAnswersNone)
{
    Record record;
    Gate gate;
    auto queue = std::make_unique<FileReplacementQueue> ("QueueTest");
    queue->enqueue (gate.write(), record.answer (-1, juce::Result::ok()));
    queue->enqueue (record.write (0, juce::Result::ok()), record.answer (0, juce::Result::ok()));
    queue->enqueue (record.write (1, juce::Result::ok()), record.answer (1, juce::Result::ok()));

    // Destroying the queue blocks this thread until the writes are done, so the gate has to be
    // opened from another one.
    std::thread opener ([&gate] { juce::Thread::sleep (150); gate.open(); });
    queue.reset();
    opener.join();

    EXPECT_EQ (record.written, std::vector<int> ({ 0, 1 })) << "the queued writes ran before the queue went";
    // Gives an answer that was still posted the chance to arrive before the list is checked.
    test::pumpMessages (50);
    EXPECT_TRUE (record.answered.empty());
}

TEST (FileReplacementQueue, ACallbackThatEndsTheQueueEndsTheAnswers)
{
    Record record;
    auto queue = std::make_unique<FileReplacementQueue> ("QueueTest");
    // Declared after the queue so that it is destroyed first: if the test ends early, the gate
    // opens before the queue waits for its thread.
    Gate gate;
    queue->enqueue (gate.write(), [&queue] (const juce::Result&) { queue.reset(); });
    queue->enqueue (record.write (0, juce::Result::ok()), record.answer (0, juce::Result::ok()));
    queue->enqueue (record.write (1, juce::Result::ok()), record.answer (1, juce::Result::ok()));

    // All three results are in before the first is handed back: the message loop waits.
    gate.open();
    const auto writtenSoFar = [&record] { const std::lock_guard<std::mutex> guard (record.lock); return record.written.size(); };
    // Sleeps without pumping messages, for at least 10000 rounds of 1 ms before giving up. The
    // gated write is not recorded, so a count of 2 means the two behind it have run.
    for (int i = 0; i < 10000 && writtenSoFar() < 2; ++i)
        juce::Thread::sleep (1);
    ASSERT_EQ (writtenSoFar(), 2u);
    ASSERT_TRUE (test::pumpMessagesUntil ("the queue's thread", [&] { return queue == nullptr; }));
    test::pumpMessages (50);
    // The first callback destroyed the queue, so the results of the two later writes must be
    // dropped although both writes ran.
    EXPECT_TRUE (record.answered.empty());
}
