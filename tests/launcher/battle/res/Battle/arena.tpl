{ "name": "Arena",
  "components": [ { "type": "BattleBehaviour" } ],
  "children": [
    { "name": "Main Camera",
      "components": [ { "type": "Camera", "orthographic": true, "orthographicSize": 667 },
                      { "type": "CameraAdapter" } ] },
    { "name": "Ground", "layer": 13, "transform": { "position": [0, 0, 10] },
      "components": [ { "type": "BoxCollider", "size": [750, 1334, 1] } ] },
    { "name": "Cell_3", "layer": 11, "transform": { "position": [-175, -467, 5] },
      "components": [ { "type": "BoxCollider", "size": [200, 200, 1] } ] },
    { "name": "Skill", "transform": { "position": [-175, -467, 9.5] },
      "components": [ { "type": "BoxCollider", "size": [200, 200, 20], "isTrigger": true },
                      { "type": "CollisionDetection" } ] } ] }
