SELECT ID, I + 1 AS a, 1 + I AS b, I * S AS c, I / 2 AS d, -I AS e,
       I + NULL AS f, NULL + I AS g, NULL * 2 AS h, F + I AS k
FROM NUMS ORDER BY ID