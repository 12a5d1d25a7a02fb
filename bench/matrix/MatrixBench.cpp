// Cost of the matrix operations on the dynamics path: the two 6x6 inverses
// of the task-space inertia and the congruence of a spatial inertia. The
// Eigen figures, when built, are a reference measured in the same run on
// the same inputs (fixed-size float matrices).

#include <math.h>

#include <benchmark/benchmark.h>

#include "matrix/KaMatrix3.h"
#include "matrix/KaMatrix6.h"
#include "matrix/KaQuaternion.h"
#include "matrix/KaTransform.h"

#ifdef KA_BENCH_EIGEN
#include <Eigen/Dense>
#endif

namespace {

// Symmetric positive definite, entries of a few units.
KaMatrix6 inertia() {
  KaMatrix6 m;
  // These are the entries of a Hilbert matrix, 1 / (i + j + 1), which is symmetric and positive
  // definite but close to singular at this size in floats.
  for (int i = 0; i < 6; i++)
    for (int j = 0; j < 6; j++) m.elementAt(i, j) = 1.0f / float(i + j + 1);
  // Lifts every eigenvalue above 1, so that a Cholesky factorization cannot fail on rounding; the
  // diagonal then runs from 2 down to 1 + 1/11.
  for (int i = 0; i < 6; i++) m.elementAt(i, i) += 1.0f;
  return m;
}

// General, zero diagonal, so that the elimination has to exchange rows.
KaMatrix6 general() {
  KaMatrix6 m;
  // The zeros also give the matrix its rank: since sin(a + b) = sin a cos b + cos a sin b, the
  // sines alone would have rank 2 and no inverse.
  for (int i = 0; i < 6; i++)
    for (int j = 0; j < 6; j++) m.elementAt(i, j) = i == j ? 0.0f : float(sin(1.0 + 7 * i + 3 * j));
  return m;
}

KaTransform frame() {
  // The first vector has unit length: 0.2304 + 0.36 + 0.4096 = 1.
  return KaTransform(KaQuaternion(KaVector3(0.48f, 0.6f, 0.64f), 0.9f), KaVector3(0.3f, -0.2f, 0.5f));
}

void BM_KaMatrix6_inverseSPD(benchmark::State& state) {
  const KaMatrix6 m = inertia();
  KaMatrix6 out;
  for (auto _ : state) {
    // Lets the address of m escape. Together with ClobberMemory below, the compiler must then
    // assume that m changes between passes and cannot move the inverse out of the loop.
    benchmark::DoNotOptimize(&m);
    m.inverseSPD(out);
    benchmark::DoNotOptimize(&out);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_KaMatrix6_inverseSPD);

void BM_KaMatrix6_inverse(benchmark::State& state) {
  const KaMatrix6 m = general();
  KaMatrix6 out;
  for (auto _ : state) {
    benchmark::DoNotOptimize(&m);
    m.inverse(out);
    benchmark::DoNotOptimize(&out);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_KaMatrix6_inverse);

void BM_KaTransform_similarityXform(benchmark::State& state) {
  const KaTransform f = frame();
  const KaMatrix6 m = inertia();
  const int symmetric = int(state.range(0));
  KaMatrix6 out;
  for (auto _ : state) {
    benchmark::DoNotOptimize(&m);
    // The input is symmetric for both arguments, so the two rows differ only in the flag passed.
    f.similarityXform(m, out, symmetric);
    benchmark::DoNotOptimize(&out);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_KaTransform_similarityXform)->ArgName("symmetric")->Arg(1)->Arg(0);

// The fixed-cost unpivoted 3x3 inverse and its pivoted fallback.
void BM_KaMatrix3_inverse(benchmark::State& state) {
  // Both matrices are invertible: the first has a zero leading element and determinant -39, the
  // second has leading minors 4, 16 and 44, so no pivot is zero.
  const KaMatrix3 m =
      state.range(0) ? KaMatrix3(0, 2, -1, 3, 1, 4, -2, 5, 1) : KaMatrix3(4, 2, 0, 2, 5, 1, 0, 1, 3);
  KaMatrix3 out;
  for (auto _ : state) {
    benchmark::DoNotOptimize(&m);
    m.inverse(out);
    benchmark::DoNotOptimize(&out);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_KaMatrix3_inverse)->ArgName("zeroPivot")->Arg(0)->Arg(1);

#ifdef KA_BENCH_EIGEN
using Mat6 = Eigen::Matrix<float, 6, 6>;

Mat6 toEigen(const KaMatrix6& m) {
  Mat6 e;
  for (int i = 0; i < 6; i++)
    for (int j = 0; j < 6; j++) e(i, j) = m.elementAt(i, j);
  return e;
}

void BM_Eigen_LLT_inverse(benchmark::State& state) {
  const Mat6 m = toEigen(inertia());
  Mat6 out;
  for (auto _ : state) {
    benchmark::DoNotOptimize(m.data());
    // Solving against the identity yields the inverse; LLT requires the positive definite input
    // that inertia() gives.
    out = m.llt().solve(Mat6::Identity());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_Eigen_LLT_inverse);

void BM_Eigen_PartialPivLU_inverse(benchmark::State& state) {
  const Mat6 m = toEigen(general());
  Mat6 out;
  for (auto _ : state) {
    benchmark::DoNotOptimize(m.data());
    out = m.partialPivLu().inverse();
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_Eigen_PartialPivLU_inverse);

void BM_Eigen_congruence(benchmark::State& state) {
  const KaTransform f = frame();
  const KaMatrix3 r = f.rotation().matrix(), p = f.translation().cross(), pr = p * r;
  Mat6 x = Mat6::Zero();
  // Fills x as the block matrix [R 0; pR R]. This happens before the loop, so only the products
  // with m are timed.
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) {
      x(i, j) = r[i][j];
      x(i + 3, j + 3) = r[i][j];
      x(i + 3, j) = pr[i][j];
    }
  const Mat6 m = toEigen(inertia());
  Mat6 out;
  for (auto _ : state) {
    benchmark::DoNotOptimize(m.data());
    // noalias writes the product without a temporary, which is valid only because out does not
    // appear on the right.
    out.noalias() = x * m * x.transpose();
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_Eigen_congruence);
#endif

}  // namespace

// Defines main, so it has to stay outside the anonymous namespace.
BENCHMARK_MAIN();
