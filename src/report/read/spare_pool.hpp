// quelnix-report: what is too large to make afresh for each log (line buffers, bucket tables,
// blocks of rows), kept once a log is done with it for the next one to take.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

namespace report {

// A fresh large allocation costs a page fault for every page it touches, each time; a kept one
// costs them once. A run over many logs then holds as many of each as are in use at once.
template <typename Kept>
class SparePool {
public:
    // A kept one, as its last user left it, or nothing.
    std::unique_ptr<Kept> take() {
        const std::lock_guard<std::mutex> guard(lock_);
        if (kept_.empty()) return nullptr;
        std::unique_ptr<Kept> taken = std::move(kept_.back());
        kept_.pop_back();
        return taken;
    }
    void giveBack(std::unique_ptr<Kept> done) {
        const std::lock_guard<std::mutex> guard(lock_);
        kept_.push_back(std::move(done));
    }

private:
    std::mutex lock_;
    std::vector<std::unique_ptr<Kept>> kept_;
};

}  // namespace report
