// The rows of a large 48-channel log parsed on worker threads, a block of rows at a time, and
// handed to its accumulator in file order.
#include "read/scan_row_workers.hpp"

#include <algorithm>

namespace report {

SparePool<ScanRowWorkers::Block> ScanRowWorkers::spareBlocks;

ScanRowWorkers::~ScanRowWorkers() {
    if (filling_) spareBlocks.giveBack(std::move(filling_));
    {
        const std::lock_guard<std::mutex> guard(lock_);
        stopping_ = true;
        queue_.clear();  // blocks after a bad row: nobody needs them
    }
    workToDo_.notify_all();
    for (std::thread& worker : workers_) worker.join();
}

void ScanRowWorkers::parse(Block& block) {
    const std::size_t rows = block.ends.size();
    block.goodRows = 0;
    std::size_t start = 0;
    for (std::size_t row = 0; row < rows; ++row) {
        const std::string_view bytes(block.bytes.data() + start, block.ends[row] - start);
        if (!parseScanFast(bytes, block.scans[row])) break;
        start = block.ends[row];
        block.goodRows = row + 1;
    }
    summariseBlock(block.scans.data(), block.goodRows, block.firstScan, block.summary);
}

bool ScanRowWorkers::add(std::string_view row, std::uint64_t offset, std::uint64_t line, ScanAccumulator& accumulator) {
    if (!filling_) {
        filling_ = spareBlocks.take();
        if (filling_) {
            filling_->bytes.clear();
            filling_->ends.clear();
            filling_->offsets.clear();
            filling_->lines.clear();
            filling_->parsed = false;
        } else {
            // Allocated here, not by a worker: a thread of its own that allocates gets an arena
            // of its own.
            filling_ = std::make_unique<Block>();
            filling_->bytes.reserve(blockRows * 5 * channelCount);
            filling_->ends.reserve(blockRows);
            filling_->offsets.reserve(blockRows);
            filling_->lines.reserve(blockRows);
            filling_->scans.resize(blockRows);
            filling_->summary.severalMoved.reserve(blockRows);
            filling_->summary.runs.reserve(2);
        }
    }
    Block& block = *filling_;
    block.bytes.insert(block.bytes.end(), row.begin(), row.end());
    block.ends.push_back(block.bytes.size());
    block.offsets.push_back(offset);
    block.lines.push_back(line);
    if (block.ends.size() < blockRows) return true;
    submit();
    // Enough blocks ahead to keep every worker busy; the oldest is parsed by now, as a rule.
    return inFlight_.size() <= 2 * workers_.size() || handOldest(accumulator);
}

void ScanRowWorkers::submit() {
    Block* block = filling_.get();
    block->firstScan = rowsSubmitted_;
    rowsSubmitted_ += block->ends.size();
    inFlight_.push_back(std::move(filling_));
    // A log that ends within the first blocks, or its last block when no worker was needed so
    // far, is parsed here: starting threads would take longer.
    const bool last = block->ends.size() < blockRows;
    if (submitted_++ < blocksBeforeWorkers || (last && workers_.empty()) || std::thread::hardware_concurrency() < 2) {
        parse(*block);
        block->parsed = true;
        return;
    }
    if (workers_.empty()) {
        const std::size_t count = std::min<std::size_t>(maxWorkers, std::thread::hardware_concurrency() - 1);
        for (std::size_t i = 0; i < count; ++i) workers_.emplace_back(&ScanRowWorkers::work, this);
    }
    {
        const std::lock_guard<std::mutex> guard(lock_);
        queue_.push_back(block);
    }
    workToDo_.notify_one();
}

bool ScanRowWorkers::handOldest(ScanAccumulator& accumulator) {
    Block& block = *inFlight_.front();
    // Waiting is idle time: on a busy machine a worker may not run for a while, so the reading
    // thread parses the blocks no worker has started, this one first, until this one is done.
    std::unique_lock<std::mutex> guard(lock_);
    while (!block.parsed) {
        if (queue_.empty()) {
            blockParsed_.wait(guard);
            continue;
        }
        const auto oldest = std::find(queue_.begin(), queue_.end(), &block);
        Block* taken = oldest != queue_.end() ? *oldest : queue_.front();
        queue_.erase(oldest != queue_.end() ? oldest : queue_.begin());
        guard.unlock();
        parse(*taken);
        guard.lock();
        taken->parsed = true;
    }
    guard.unlock();
    accumulator.addBlock(block.scans.data(), block.offsets.data(), block.lines.data(), block.goodRows, block.summary);
    if (block.goodRows < block.ends.size()) {
        const std::size_t start = block.goodRows ? block.ends[block.goodRows - 1] : 0;
        badLine_ = block.lines[block.goodRows];
        badRow_.assign(block.bytes.data() + start, block.ends[block.goodRows] - start);
        return false;
    }
    spareBlocks.giveBack(std::move(inFlight_.front()));
    inFlight_.pop_front();
    return true;
}

bool ScanRowWorkers::finish(ScanAccumulator& accumulator) {
    if (filling_ && !filling_->ends.empty()) submit();
    while (!inFlight_.empty())
        if (!handOldest(accumulator)) return false;
    return true;
}

void ScanRowWorkers::work() {
    std::unique_lock<std::mutex> guard(lock_);
    for (;;) {
        workToDo_.wait(guard, [&] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) return;
        Block* block = queue_.front();
        queue_.pop_front();
        guard.unlock();
        parse(*block);
        guard.lock();
        block->parsed = true;
        blockParsed_.notify_all();
    }
}

}  // namespace report
