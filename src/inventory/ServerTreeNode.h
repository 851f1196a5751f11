#pragma once
// The node of the server tree model, shared by the model's files only.

#include "ServerTreeModel.h"

namespace svl {

struct ServerTreeModel::Node {
    TServerRec rec;
    Node* parent = nullptr;
    std::vector<std::unique_ptr<Node>> children;

    int row() const
    {
        if (!parent)
            return 0;
        for (size_t i = 0; i < parent->children.size(); ++i)
            if (parent->children[i].get() == this)
                return int(i);
        return 0;
    }
};

} // namespace svl
