#pragma once

#include <QList>
#include <QVariantList>

namespace kivo {

// One flag per node group, read and written by group index. A regrouping can shorten the groups
// while a flow still holds an older index: reads beyond the end are false, writes there are dropped.
class GroupFlags {
public:
    GroupFlags() = default;
    explicit GroupFlags(int count) { reset(count); }

    void reset(int count) { flags_ = QList<bool>(qMax(0, count), false); }
    int size() const { return int(flags_.size()); }
    bool isEmpty() const { return flags_.isEmpty(); }
    bool at(int index) const { return index >= 0 && index < flags_.size() && flags_[index]; }
    // False when the index is outside the list (nothing changed).
    bool set(int index, bool value) {
        if (index < 0 || index >= flags_.size()) return false;
        flags_[index] = value;
        return true;
    }
    bool any() const { return flags_.contains(true); }
    QVariantList toVariantList() const {
        QVariantList list;
        for (bool f : flags_)
            list << f;
        return list;
    }
    bool operator==(const GroupFlags&) const = default;

private:
    QList<bool> flags_;
};

} // namespace kivo
