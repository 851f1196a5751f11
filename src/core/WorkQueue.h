#pragma once
// A work list shared by the workers of one task: each worker takes the first item under the
// list's lock and works it outside the lock, until the list is empty or the task is stopped. Work
// split among the threads of Task::runParallel() reads its items from one of these.
//
//     WorkQueue<TServerRec> servers(list);
//     runParallel(n, [&](int) { servers.drain([&] { return isCanceled(); }, [&](TServerRec& s) { ... }); });

#include <cstddef>
#include <deque>
#include <mutex>
#include <utility>

namespace svl {

template <class T>
class WorkQueue {
public:
    WorkQueue() = default;
    explicit WorkQueue(std::deque<T> items) : m_items(std::move(items)) {}

    void push(T item)
    {
        std::lock_guard lock(m_lock);
        m_items.push_back(std::move(item));
    }
    // Takes the first item; false when the list is empty.
    bool take(T& item)
    {
        std::lock_guard lock(m_lock);
        if (m_items.empty())
            return false;
        item = std::move(m_items.front());
        m_items.pop_front();
        return true;
    }
    std::size_t size() const
    {
        std::lock_guard lock(m_lock);
        return m_items.size();
    }
    bool empty() const { return size() == 0; }
    void clear()
    {
        std::lock_guard lock(m_lock);
        m_items.clear();
    }
    // Every item left, in order, and the list emptied.
    std::deque<T> takeAll()
    {
        std::lock_guard lock(m_lock);
        return std::exchange(m_items, {});
    }

    // The worker loop: takes one item after the other and hands it to work, until the list is
    // empty or stop() says so (asked before every item).
    template <class Stop, class Work>
    void drain(Stop&& stop, Work&& work)
    {
        T item;
        while (!stop() && take(item))
            work(item);
    }

private:
    mutable std::mutex m_lock;
    std::deque<T> m_items;
};

} // namespace svl
