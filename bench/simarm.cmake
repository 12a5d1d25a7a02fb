# Cost of a servo tick's interface calls against the simulated rig, and of a
# simulated tick of the arm.
ka_bench(simarm_bench SOURCES simarm/SimArmBench.cpp DEPS KaIPBoardSTG KaIPBoardTRC eom560 KaTimer ka_sim ka_backend_sim)
