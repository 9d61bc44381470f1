// quelnix-report: the kinds of plot on the HTML page, each an SVG of its own.
#pragma once

#include <cstddef>
#include <vector>

#include "analyse/code_density.hpp"
#include "analyse/verdict.hpp"  // Stretch
#include "model/model.hpp"
#include "write/html_page.hpp"

namespace report {

// The code density of one pass, with the normal curve of the same mean and SD laid over it.
void passPlot(Page& out, const Pass& pass, const PassJudgement& judgement, std::size_t number);
// The passes of one channel and range added up: the samples per code of a mean pass, the codes
// missing in any of them marked where no pass has a sample, and the mean over all their samples.
void passesPlot(Page& out, const HistLog& log, const std::vector<PassJudgement>& judgements,
                const std::vector<std::size_t>& passes);

// One channel's code over the scans: the mean line, the min-to-max band, the first and last tenth
// of each stretch with their means, and the changes of level.
void scanPlot(Page& out, const ScanLog& log, const std::vector<Stretch>& stretches, std::size_t channel);
// All 48 channels on the full code scale: where each one sits.
void levelPlot(Page& out, const ScanLog& log);
// The noise of every channel side by side on a log scale, so that half a code of a steady channel
// shows beside the hundreds of a moving one: RMS noise as dark bars, peak-to-peak span behind; for
// a log in segments, the largest of its segments, since a change of level is no noise.
void noisePlot(Page& out, const std::vector<Stretch>& stretches);

// DNL or INL over the tested codes: bars from zero for the DNL with the statistical bound
// either side and the missing codes marked, a line for the INL.
void densityPlot(Page& out, const CodeDensity& density, bool integral);

}  // namespace report
