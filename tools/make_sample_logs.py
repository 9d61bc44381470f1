#!/usr/bin/env python3
"""Writes sample logs in the bench's byte format, for trying quelnix-report and timing it.

Usage: make_sample_logs.py DIR [--scans N] [--seed S]

DIR/HIST0000.LOG: a few histogram passes on several channels and ranges, one of them with
missing codes; DIR/CH480000.LOG: N scans (default 2000) of 48 channels sitting at different
levels with noise, a slow drift on some, and one grounded channel that never changes.
About 420,000 scans make a 100 MB 48-channel log; bench/report_bench writes logs of that size
and larger itself, far faster, for its timings.

A second card, for the converter tests: DIR/HIST0001.LOG holds 14 passes of a slow ramp on
channel 3 (0-10V) through a converter that misses code 850 and has code 950 twice as wide, 30
passes of a 2 V sine on channel 5 at +-5V and 3 more at +-10V; DIR/CH480001.LOG holds N scans
like CH480000.LOG, with the 2 V sine on channel 5, and a change from +-5V to +-10V after half of
them.
"""
import argparse
import math
import os
import random

PLUS_MINUS = b"\xf1"  # the code page 437 byte the logs hold
RANGES = [PLUS_MINUS + b"5V", b"0-10V", PLUS_MINUS + b"2.5V", b"0-5V", PLUS_MINUS + b"1.25V",
          b"0-2.5V", PLUS_MINUS + b"0.625V", b"0-1.25V", PLUS_MINUS + b"10V"]
SAMPLES_PER_PASS = 1001


def clamp(code):
    return max(0, min(4095, code))


def histogram_pass(rng, level, noise, missing=()):
    counts = [0] * 4096
    for _ in range(SAMPLES_PER_PASS):
        code = clamp(round(rng.gauss(level, noise)))
        # A converter with missing codes folds them onto a neighbour.
        while code in missing:
            code += 1
        counts[code] += 1
    return counts


def write_hist(path, rng):
    passes = [  # channel, range index, level, RMS noise in codes, missing codes
        (0, 0, 2048.3, 0.45, ()),
        (5, 0, 3120.6, 0.8, ()),
        (5, 2, 3121.4, 1.6, ()),
        (12, 1, 1410.2, 1.1, (1408, 1412)),
        (12, 3, 2822.7, 2.4, ()),
        (47, 8, 1999.5, 6.0, ()),
    ]
    with open(path, "wb") as log:
        log.write(hist_header())
        for channel, range_index, level, noise, missing in passes:
            write_hist_line(log, channel, range_index, histogram_pass(rng, level, noise, set(missing)))


def write_hist_line(log, channel, range_index, counts):
    log.write(b"%d\t" % channel + RANGES[range_index] + b"".join(b"\t%d" % n for n in counts) + b"\r\n")


def hist_header():
    return b"Channel\tRange" + b"".join(b"\t%d" % c for c in range(4096)) + b"\r\n"


def faulty_converter(volts_in_codes):
    """Code 850 never occurs and code 950 is two codes wide: the codes between sit one lower
    on the input than they should, every other code is where it belongs."""
    if 849.5 <= volts_in_codes < 948.5:
        return math.floor(volts_in_codes + 0.5) + 1
    if 948.5 <= volts_in_codes < 950.5:
        return 950
    return clamp(math.floor(volts_in_codes + 0.5))


def write_converter_card(path, rng):
    ramp_passes, ramp_low, ramp_high = 14, 600.0, 1100.0
    samples = ramp_passes * SAMPLES_PER_PASS
    with open(path, "wb") as log:
        log.write(hist_header())
        for p in range(ramp_passes):
            counts = [0] * 4096
            for i in range(SAMPLES_PER_PASS):
                level = ramp_low + (ramp_high - ramp_low) * (p * SAMPLES_PER_PASS + i + 0.5) / samples
                counts[faulty_converter(level + rng.gauss(0, 0.2))] += 1
            write_hist_line(log, 3, 1, counts)
        # 2 V amplitude: 819 codes at +-5V, 410 at +-10V; the sine is not locked to the
        # sampling, so its phase at each sample is as good as random.
        for passes, range_index, amplitude in ((30, 0, 819.2), (3, 8, 409.6)):
            for _ in range(passes):
                counts = [0] * 4096
                for _ in range(SAMPLES_PER_PASS):
                    level = 2048 + amplitude * math.sin(rng.uniform(0, 2 * math.pi)) + rng.gauss(0, 0.5)
                    counts[clamp(math.floor(level + 0.5))] += 1
                write_hist_line(log, 5, range_index, counts)


def range_level(level, scale):
    return level if scale == 1 else 2048 + scale * (level - 2048)


def write_ch48(path, rng, scans, range_change_at=None):
    levels = [200 + 82 * ch for ch in range(48)]
    noise = [0.4 + 0.9 * ((ch * 7) % 5) / 4 for ch in range(48)]
    levels[7] = 0  # grounded input: the converter reads 0 whatever the noise
    drift = [0.0] * 48
    drift[3] = 6.0    # codes over the run: warming up
    drift[30] = -3.5
    # Precomputed noise tables keep a run of 400,000 scans within a minute.
    table = [round(rng.gauss(0, 1) * 1000) / 1000 for _ in range(65536)]
    with open(path, "wb") as log:
        log.write(b"\t".join(b"CH%02d" % ch for ch in range(48)) + b"\r\n")
        rows = []
        for scan in range(scans):
            progress = scan / max(1, scans - 1)
            # Levels are +-5V codes; from the range change on, +-10V halves every offset from
            # mid-scale.
            scale = 0.5 if range_change_at is not None and scan >= range_change_at else 1.0
            codes = [0 if ch == 7 else clamp(round(range_level(levels[ch] + drift[ch] * (1 - math.exp(-4 * progress)),
                                                               scale) +
                                                   noise[ch] * table[rng.getrandbits(16)]))
                     for ch in range(48)]
            if range_change_at is not None:
                codes[5] = clamp(round(2048 + scale * 819.2 * math.sin(rng.uniform(0, 2 * math.pi))))
            rows.append(b"\t".join(b"%d" % code for code in codes) + b"\r\n")
            if len(rows) == 4096:
                log.write(b"".join(rows))
                rows.clear()
        log.write(b"".join(rows))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("dir")
    parser.add_argument("--scans", type=int, default=2000)
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    rng = random.Random(args.seed)
    os.makedirs(args.dir, exist_ok=True)
    write_hist(os.path.join(args.dir, "HIST0000.LOG"), rng)
    write_ch48(os.path.join(args.dir, "CH480000.LOG"), rng, args.scans)
    write_converter_card(os.path.join(args.dir, "HIST0001.LOG"), rng)
    write_ch48(os.path.join(args.dir, "CH480001.LOG"), rng, args.scans, range_change_at=args.scans // 2)


if __name__ == "__main__":
    main()
