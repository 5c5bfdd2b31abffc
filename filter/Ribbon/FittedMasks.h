#ifndef KV_RIBBON_FITTEDMASKS_H
#define KV_RIBBON_FITTEDMASKS_H

#include "Image/ximage.h"
#include "common.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

// Mask files fitted to the pages of a job. Fitting one (a turn and a resize
// of the whole file) costs more than the rest of its plane, and a file that
// stays unchanged fits every page the same way: a fit is kept by file, its
// stamp and how it was fitted (Fit, with operator==), with a note of what the
// fit logged. Holds the last few.
template <typename Fit, typename Note = int>
class FittedMasks {
public:
    struct Entry {
        std::string path;
        Fit fit;
        FileStamp stamp;
        Note note;
        std::unique_ptr<xImage> mask;
    };

    explicit FittedMasks(size_t most) : m_most(most) {}

    // The kept fit of the file as it is now; now receives the file's stamp.
    const Entry* Find(const std::string& path, const Fit& fit, FileStamp& now) const
    {
        if (!StampOf(path.c_str(), now)) return nullptr;
        for (const Entry& e : m_entries)
            if (e.path == path && e.fit == fit && e.stamp == now) return &e;
        return nullptr;
    }

    // Keeps a mask fitted from the file that Find stamped as before, unless
    // the file changed meanwhile.
    const Entry* Keep(std::unique_ptr<xImage> mask, const Note& note, const std::string& path,
                      const Fit& fit, const FileStamp& before)
    {
        FileStamp now;
        if (!StampOf(path.c_str(), now) || now != before) return nullptr;
        if (m_entries.size() == m_most) m_entries.erase(m_entries.begin());
        m_entries.push_back({path, fit, now, note, std::move(mask)});
        return &m_entries.back();
    }

private:
    size_t m_most;
    std::vector<Entry> m_entries;
};

#endif
