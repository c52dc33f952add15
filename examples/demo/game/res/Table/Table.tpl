{ "name": "Table",
  "components": [ { "type": "BattleBehaviour" } ],
  "children": [
    { "name": "Main Camera",
      "components": [ { "type": "Camera", "orthographic": true, "orthographicSize": 667 },
                      { "type": "CameraAdapter" } ] },
    { "name": "Felt", "layer": 13, "transform": { "position": [0, 0, 10] },
      "components": [ { "type": "BoxCollider", "size": [750, 1334, 1] } ] },
    { "name": "Cup", "layer": 11, "transform": { "position": [0, -100, 5] },
      "components": [ { "type": "BoxCollider", "size": [240, 240, 1] } ] } ] }
