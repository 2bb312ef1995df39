Pr[<=2000](<> Bus.collision)
Pr[<=3000](<> S1.start && S1.x >= 800)
E[<=5000; 100](max: S2.x)
simulate[<=1500; 2]{Bus.active, S1.x, S3.retry}
Pr[#<=60](<> S3.retry) >= 0.3
