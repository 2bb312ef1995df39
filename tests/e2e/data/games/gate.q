strategy Safe = control: A[] not (Train.cross && not Gate.down)
E<> Train.cross && Gate.down under Safe
E<> Train.cross && not Gate.down under Safe
E<> Train.cross && Gate.down
