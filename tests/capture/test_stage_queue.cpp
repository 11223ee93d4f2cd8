// The hand-off between the recording's stages: what a full queue does for
// each policy, that a close lets the consumer drain, and that a stop frees
// every waiting stage.
#include "capture/boundedQueue.h"

#include <QtTest>
#include <thread>
#include <vector>

class TestStageQueue : public QObject
{
    Q_OBJECT
private slots:
    void fullQueue_data();
    void fullQueue();
    void closeDrainsThenEnds();
    void stopWakesEveryWait();
};

void TestStageQueue::fullQueue_data()
{
    QTest::addColumn<bool>("dropOldest");
    QTest::addColumn<QVector<int>>("popped");
    QTest::addColumn<int>("dropped");
    // Capacity 2, items 1..4 offered while nobody takes.
    QTest::newRow("drop oldest keeps the newest") << true << QVector<int>({ 3, 4 }) << 2;
    QTest::newRow("block keeps the first and waits") << false << QVector<int>({ 1, 2, 3, 4 }) << 0;
}

void TestStageQueue::fullQueue()
{
    QFETCH(bool, dropOldest);
    QFETCH(QVector<int>, popped);
    QFETCH(int, dropped);
    boundedQueue<int> q(2);
    int droppedCount = 0;
    bool allQueued = true;
    std::thread producer([&] {
        for (int i = 1; i <= 4; ++i) {
            if (dropOldest)
                droppedCount += q.pushDropOldest(i);
            else
                allQueued = q.push(i) && allQueued; // the third waits until the consumer takes one
        }
        q.close();
    });
    if (dropOldest)
        producer.join(); // nothing waits: everything is offered before the first pop
    QVector<int> got;
    int item = 0;
    while (q.pop(item))
        got << item;
    if (producer.joinable())
        producer.join();
    QVERIFY(allQueued);
    QCOMPARE(got, popped);
    QCOMPARE(droppedCount, dropped);
}

void TestStageQueue::closeDrainsThenEnds()
{
    boundedQueue<std::unique_ptr<int>> q(3);
    QVERIFY(q.push(std::make_unique<int>(7)));
    QVERIFY(q.push(std::make_unique<int>(8)));
    q.close();
    // Nothing more comes in once closed; what was queued still goes out.
    QVERIFY(!q.push(std::make_unique<int>(9)));
    QCOMPARE(q.pushDropOldest(std::make_unique<int>(9)), 0);
    std::unique_ptr<int> item;
    QVERIFY(q.pop(item));
    QCOMPARE(*item, 7);
    QVERIFY(q.pop(item));
    QCOMPARE(*item, 8);
    QVERIFY(!q.pop(item));
}

void TestStageQueue::stopWakesEveryWait()
{
    boundedQueue<int> full(1);
    QVERIFY(full.push(1));
    boundedQueue<int> empty(1);
    bool pushed = true;
    bool popped = true;
    bool stopSeen = false;
    int item = 0;
    // A producer waiting for room, a consumer waiting for an item, and a
    // stage waiting for the stop: all three return once stop() is called.
    std::thread producer([&] { pushed = full.push(2); });
    std::thread consumer([&] { popped = empty.pop(item); });
    std::thread waiter([&] { stopSeen = empty.waitForStop(std::chrono::hours(1)); });
    full.stop();
    empty.stop();
    producer.join();
    consumer.join();
    waiter.join();
    QVERIFY(!pushed);
    QVERIFY(!popped);
    QVERIFY(stopSeen);
    // After a stop even queued items are no longer handed out.
    QVERIFY(!full.pop(item));
}

QTEST_GUILESS_MAIN(TestStageQueue)
#include "test_stage_queue.moc"
