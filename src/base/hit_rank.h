// A hit's rank among the hits of its target, for keeping the best one: its
// bit score, then its e-value.
#pragma once

#include <cmath>
#include <limits>

namespace pairhits {

struct hit_rank {
  double score;
  double evalue;
  // A column's value as a rank's score or e-value: one that is not wholly
  // a number (or is NaN) ranks below every score and above every e-value.
  static double score_of(double value, bool whole) {
    return whole && !std::isnan(value) ? value : -std::numeric_limits<double>::infinity();
  }
  static double evalue_of(double value, bool whole) {
    return whole && !std::isnan(value) ? value : std::numeric_limits<double>::infinity();
  }
  // Whether this rank beats `kept`, the rank of the hit kept so far: the
  // higher score wins, then the lower e-value; an equal rank does not.
  bool beats(const hit_rank& kept) const {
    return score > kept.score || (score == kept.score && evalue < kept.evalue);
  }
};

}  // namespace pairhits
