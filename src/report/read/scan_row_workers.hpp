// quelnix-report: the rows of a large 48-channel log parsed on worker threads, a block of rows at a
// time, and handed to its accumulator in file order.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "read/scan_sums.hpp"
#include "read/spare_pool.hpp"

namespace report {

// Parsing is most of the time a log takes, and its rows do not depend on one another: while the
// reading thread finds the next lines and adds up the scans, up to maxWorkers threads parse the
// blocks of rows after them. The first few blocks are parsed by the reading thread itself, so
// that a small log starts no thread at all. Memory stays a few blocks, whatever the log's length.
class ScanRowWorkers {
public:
    static constexpr std::size_t blockRows = 512;
    static constexpr std::size_t maxWorkers = 6;
    static constexpr std::size_t blocksBeforeWorkers = 8;  // about 1 MB of rows

    ScanRowWorkers() = default;
    ~ScanRowWorkers();
    ScanRowWorkers(const ScanRowWorkers&) = delete;
    ScanRowWorkers& operator=(const ScanRowWorkers&) = delete;

    // Takes the row at file offset `offset`, line `line`, and may hand the scans of earlier rows
    // to `accumulator`. False when one of those is not a scan row: badLine and badRow say which.
    bool add(std::string_view row, std::uint64_t offset, std::uint64_t line, ScanAccumulator& accumulator);
    // Hands the scans of every row taken to `accumulator`; false as for add().
    bool finish(ScanAccumulator& accumulator);

    std::uint64_t badLine() const { return badLine_; }
    const std::string& badRow() const { return badRow_; }

private:
    struct Block {
        std::vector<char> bytes;        // the rows one after the other
        std::vector<std::size_t> ends;  // where each row ends in bytes
        std::vector<std::uint64_t> offsets;
        std::vector<std::uint64_t> lines;
        std::vector<Scan> scans;
        std::uint64_t firstScan = 0;  // of the log, from 0
        BlockSummary summary;
        std::size_t goodRows = 0;  // the rows before the first that is not a scan row
        bool parsed = false;       // under lock_ once the workers run
    };

    static void parse(Block& block);
    void submit();
    bool handOldest(ScanAccumulator& accumulator);
    void work();

    std::unique_ptr<Block> filling_;
    std::deque<std::unique_ptr<Block>> inFlight_;  // in file order
    // Blocks no log uses, kept for the next.
    static SparePool<Block> spareBlocks;
    std::size_t submitted_ = 0;
    std::uint64_t rowsSubmitted_ = 0;
    std::uint64_t badLine_ = 0;
    std::string badRow_;

    std::vector<std::thread> workers_;
    std::mutex lock_;
    std::condition_variable workToDo_;
    std::condition_variable blockParsed_;
    std::deque<Block*> queue_;  // blocks no worker has taken yet
    bool stopping_ = false;
};

}  // namespace report
