// How much keeping the cliques of a level would take, guessed before they are found: the
// ordered groups give up on a level once it holds more than they may keep, and all that was
// found of it is lost. On gnp-100-0.8 that was a fifth of the finding on one worker (two
// levels, a million cliques each) and an eighth on fifteen.
#pragma once

#include <algorithm>
#include <cmath>

namespace cliques {

// How much wider than a random graph's the degrees of a level may spread for the guess to hold.
constexpr double kSpread = 2.0;

enum class Expected {
  kWithin,   // no more than the bytes given, or it cannot take that much at all
  kOver,     // more
  kUnknown,  // not guessed: the level is not like a random graph
};

// What a level of `points` points with `outside` points that may extend its cliques is
// expected to take against `most` bytes when each clique of k points takes bytesFor(k).
// Expected as of a random graph of the level's size and density: C(n, k) cliques of k points,
// each joined with chance p^(k (k - 1) / 2) and maximal with chance (1 - p^k)^(n - k + m).
// That is close on random graphs (5.1 million against 4.3 million on gnp-100-0.8, 4.4 against
// 4.5 on gnp-300-0.5), and far too high on levels of a few dense parts joined by little, whose
// points' degrees spread much wider than at random: there, with the ordered groups kept from
// them, circles-850-h1 took 3.5 times as long on 15 processors. Such levels are not guessed
// at, then: they are tried. degrees(f) calls f with the degree inside the level of each point
// of it; it is not called for levels too small to hold that much at all (3^(n / 3) maximal
// cliques at most).
template <typename Degrees, typename BytesFor>
Expected ExpectedAgainst(int points, Degrees&& degrees, int outside, double most, BytesFor&& bytesFor) {
  if (points < 2 || std::pow(3.0, points / 3.0) * bytesFor(points) <= most) return Expected::kWithin;
  double sum = 0.0;
  double squares = 0.0;
  degrees([&](int degree) {
    sum += degree;
    squares += static_cast<double>(degree) * degree;
  });
  const double n = points;
  const double mean = sum / n;
  const double density = mean / (n - 1);
  if (density <= 0.0) return Expected::kWithin;
  if (density >= 1.0) return bytesFor(points) > most ? Expected::kOver : Expected::kWithin;  // one clique
  // The degrees of a random graph spread as a binomial's: variance (n - 1) p (1 - p).
  if (squares / n - mean * mean > kSpread * mean * (1.0 - density) + 1.0) return Expected::kUnknown;
  const double logDensity = std::log(density);
  double logChoose = 0.0;  // log C(n, k)
  double logJoined = 0.0;  // log p^(k (k - 1) / 2)
  double power = 1.0;      // p^k
  double total = 0.0;
  double largest = 0.0;
  for (int k = 1; k <= points; ++k) {
    logChoose += std::log((n - k + 1) / k);
    logJoined += (k - 1) * logDensity;
    power *= density;
    const double term = std::exp(logChoose + logJoined + (n - k + outside) * std::log1p(-power));
    total += term * bytesFor(k);
    if (total > most) return Expected::kOver;
    largest = std::max(largest, term);
    if (term < 1e-6 * largest && k > 2) break;  // past the largest terms, which fall fast
  }
  return Expected::kWithin;
}

}  // namespace cliques
