// A hit's rank among the hits of its target, for keeping the best one: its
// bit score, then its e-value.
#pragma once

namespace pairhits {

struct hit_rank {
  double score;
  double evalue;
  // Whether this rank beats `kept`, the rank of the hit kept so far: the
  // higher score wins, then the lower e-value; an equal rank does not.
  bool beats(const hit_rank& kept) const {
    return score > kept.score || (score == kept.score && evalue < kept.evalue);
  }
};

}  // namespace pairhits
