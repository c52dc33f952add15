{ "name": "Slime",
  "components": [ { "type": "BoxCollider", "size": [20, 20, 20] },
                  { "type": "BattleUnit", "uId": 0 } ] }
