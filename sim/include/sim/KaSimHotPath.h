#ifndef KA_SIM_HOT_PATH_H
#define KA_SIM_HOT_PATH_H

// KA_SIM_HOT marks a function of the simulated arm's step. With GCC on x86
// it is compiled twice, for the processors of the last decade (AVX2 and
// fused multiply-add) and for every x86-64, and the loader picks the version
// the processor runs once. The two round differently in the last place, so
// a run repeats bit for bit on one machine, not from one kind of processor
// to another.
//
// Not under the sanitizers: the loader runs the choice before their
// run-time is up, and the instrumented choice crashes.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && !defined(__SANITIZE_THREAD__) && \
    !defined(__SANITIZE_ADDRESS__)
#define KA_SIM_HOT __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define KA_SIM_HOT
#endif

#endif
