/*
 * Copies the scaled luma image of each offered frame into the list of every capture window that
 * holds its time, up to maxFrames a window. The constructor orders the windows by start, which
 * lets offer skip finished windows and stop early; join then strings together the lists collected
 * from several stretches. Without a capture the collector does nothing.
 */
#include "analysis/WindowCollector.h"

#include <algorithm>

namespace tallvex::analysis {

WindowCollector::WindowCollector(const WindowCapture* capture, Images& images)
    : m_capture(capture), m_images(&images) {
    if (m_capture == nullptr) {
        return;
    }
    m_images->assign(m_capture->windows.size(), {});
    for (std::size_t i = 0; i < m_capture->windows.size(); ++i) {
        m_order.push_back(i);
    }
    // Sorts indices and not the windows, so that results stay in the capture's own order.
    std::stable_sort(m_order.begin(), m_order.end(), [this](std::size_t a, std::size_t b) {
        return m_capture->windows[a].start < m_capture->windows[b].start;
    });
}

void WindowCollector::offer(const media::DecodedFrame& frame, media::MediaTime time) {
    if (m_capture == nullptr) {
        return;
    }
    // Windows that ended before this frame are done: the frames come in presentation order.
    while (m_first < m_order.size() && !(time < m_capture->windows[m_order[m_first]].end())) {
        // Stops at the first window still open, so a short window that has ended behind a long one
        // is passed over by containsTime below.
        ++m_first;
    }
    bool scaled = false;
    for (std::size_t k = m_first; k < m_order.size(); ++k) {
        std::size_t w = m_order[k];
        const media::TimeRange& window = m_capture->windows[w];
        if (time < window.start) {
            // No later window can have started either, as they are sorted by start.
            break;
        }
        auto& images = (*m_images)[w];
        if (!window.containsTime(time) || static_cast<int>(images.size()) >= m_capture->maxFrames) {
            continue;
        }
        // Scaled at most once a frame, and only when some window wants it.
        if (!scaled) {
            m_image.assign(static_cast<std::size_t>(m_capture->width) *
                               static_cast<std::size_t>(m_capture->height),
                           0);
            // As the window reader scales them, so that the key frames are judged alike.
            if (!frame.scaledLuma(m_capture->width, m_capture->height, m_image.data()) &&
                frame.lumaPlane().base == nullptr) {
                return;
            }
            scaled = true;
        }
        images.push_back(m_image);
    }
}

CapturedWindows WindowCollector::join(const WindowCapture& capture,
                                      const std::vector<Images>& stretches) {
    CapturedWindows joined(capture.windows.size());
    for (const Images& stretch : stretches) {
        for (std::size_t w = 0; w < stretch.size() && w < joined.size(); ++w) {
            auto& images = joined[w];
            for (const cuts::LumaImage& image : stretch[w]) {
                // Each stretch was filled on its own, so the limit is applied again: with
                // maxFrames 5, stretches of 4 and 3 images give 4 and then 1.
                if (static_cast<int>(images.size()) >= capture.maxFrames) {
                    break;
                }
                images.push_back(image);
            }
        }
    }
    return joined;
}

} // namespace tallvex::analysis
