// The graph that the barrier's orderings take: nodes 1..dim, node v's list
// factor_index[graph_start[v] .. graph_start[v] + graph_length[v] - 1]. The
// ordering choice gets each edge once (in the list of one end); the
// minimum-fill ordering of the reduced graph gets both ends' lists. The
// orderings consume the lists. Nodes 1..n_lead are structural columns,
// preferred on ties.
#ifndef KLSOL_BARRIER_ORDERING_ORDERING_GRAPH_H
#define KLSOL_BARRIER_ORDERING_ORDERING_GRAPH_H

#include <cstdint>

namespace kl {

struct OrderingGraph {
  int32_t dim;
  int32_t* graph_start;
  int32_t* graph_length;
  int32_t* factor_index;
  int32_t n_lead;
};

}  // namespace kl

#endif
