{ "name": "Knight",
  "components": [
    { "type": "AnimationController", "entry": "idle",
      "states": [ { "name": "idle", "length": 1, "loop": true },
                  { "name": "attack", "length": 0.5,
                    "events": [ { "time": 0.25, "function": "OnAnimationClipEvent", "param": "swing" } ] } ] },
    { "type": "AnimatorExBehaviour" } ] }
