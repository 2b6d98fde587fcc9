/*
 * Gives the default live poll period and the live poll's step that copies a crane sample into the
 * frame, the crane state and the chart window.
 */
#include "services/serviceclient.h"

#include "services/servicedriver.h"

namespace vnt {

int ServiceClient::livePeriodMs() const
{
    return kLivePeriodMs;
}

void applyCraneSample(const CraneSample &sample, QByteArray &frameCopy, CraneState &state, ChartWindow &window,
                      int &currentFrame)
{
    if (frameCopy.size() < kCraneFrameSize)
        frameCopy.append(QByteArray(kCraneFrameSize - frameCopy.size(), '\0'));
    for (int k = 0; k < 14; ++k) {
        // Each word is stored low byte first: 0x1234 becomes 0x34, 0x12.
        frameCopy[kCraneWordsOffset + 2 * k] = char(sample.words[size_t(k)] & 0xFF);
        frameCopy[kCraneWordsOffset + 2 * k + 1] = char(sample.words[size_t(k)] >> 8);
    }
    // The position is taken before FillFromFrame so it can be kept when the sample has none.
    const QString coordinates = state.coordinates;
    FillFromFrame(state, frameCopy);
    state.time = sample.time;
    // A message without a position keeps the last known one.
    state.coordinates = sample.coordinates.isEmpty() ? coordinates : sample.coordinates;
    currentFrame = kChartWindowColumns - 1;
    for (int i = 0; i < kChartWindowColumns; ++i) {
        // A column without a value keeps its old values, but its x is still reset to its index.
        if (sample.columns[size_t(i)])
            window[size_t(i)].values = *sample.columns[size_t(i)];
        window[size_t(i)].x = i;
    }
}

} // namespace vnt
