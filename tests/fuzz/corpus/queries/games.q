control: A<> P(0).done
E<> control: P(1).busy
strategy Fast = control: A<> P(0).done
A[] k < 3 under Fast
saveStrategy("fast.json", Fast)
<<red>> <> P(0).done
